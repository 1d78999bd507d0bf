#include "ui/controls/UStationDelegate.h"

#include <QPainter>

QSize TStationDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return {200, index.data(kRoleDetail).toString().isEmpty() ? 40 : 50};
}

void TStationDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hover = option.state & QStyle::State_MouseOver;
    if (selected) {
        painter->fillRect(r, QColor(0x22, 0x4D, 0x7B));
    } else if (hover) {
        painter->fillRect(r, QColor(0xEE, 0xF3, 0xF9));
    }
    painter->setPen(QColor(0xE8, 0xE8, 0xE8));
    painter->drawLine(r.left() + 12, r.bottom(), r.right(), r.bottom());
    const bool folder = index.data(kRoleFolder).toBool();
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString detail = index.data(kRoleDetail).toString();
    const int textWidth = r.right() - (folder ? 28 : 12) - r.left() - 12;
    QFont titleFont = option.font;
    titleFont.setPointSizeF(option.font.pointSizeF() + 1);
    painter->setFont(titleFont);
    painter->setPen(selected ? QColor(Qt::white) : QColor(0x1E, 0x1E, 0x1E));
    const QString shownTitle = QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, textWidth);
    if (detail.isEmpty()) {
        painter->drawText(QRect(r.left() + 12, r.top(), textWidth, r.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, shownTitle);
    } else {
        painter->drawText(QRect(r.left() + 12, r.top() + 6, textWidth, 20),
                          Qt::AlignVCenter | Qt::AlignLeft, shownTitle);
        QFont detailFont = option.font;
        detailFont.setPointSizeF(option.font.pointSizeF() - 1);
        painter->setFont(detailFont);
        painter->setPen(selected ? QColor(0xD0, 0xDD, 0xEC) : QColor(0x80, 0x80, 0x80));
        painter->drawText(QRect(r.left() + 12, r.top() + 27, textWidth, 18),
                          Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(detailFont).elidedText(detail, Qt::ElideRight, textWidth));
    }
    if (folder) {
        painter->setPen(QPen(selected ? QColor(Qt::white) : QColor(0xA0, 0xA0, 0xA0), 1.6));
        const QPointF c(r.right() - 16, r.center().y());
        painter->drawLine(c + QPointF(-3, -5), c + QPointF(2, 0));
        painter->drawLine(c + QPointF(2, 0), c + QPointF(-3, 5));
    }
    painter->restore();
}
