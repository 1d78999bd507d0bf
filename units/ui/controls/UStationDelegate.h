#pragma once

#include <QStyledItemDelegate>

// Item data roles of the station list rows (column 0).
inline constexpr int kRoleDetail = Qt::UserRole + 1; // QString: the description line
inline constexpr int kRoleFolder = Qt::UserRole + 2; // bool: the row opens a folder
inline constexpr int kRoleTag = Qt::UserRole + 3;    // int: the row's tag for TStationList

// Two-line rows: the caption, and below it the station's description in grey; folders get a
// chevron on the right. UI thread.
class TStationDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
