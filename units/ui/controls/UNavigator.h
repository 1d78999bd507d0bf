#pragma once

#include <cstdint>
#include <vector>

#include <QStringList>
#include <QWidget>

// The breadcrumb bar above the station list: one bold item per level with a chevron after it.
// The item under the pointer is highlighted and underlined; a press reports its index. When the
// items do not fit, the earlier ones are cut short with "…" first, then the first ones fold into
// one "…" cell (a press on it goes to the deepest level it hides), so the level shown stays
// readable. UI thread only.
class TNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TNavigator(QWidget* parent = nullptr);

    void Add(const QString& line);
    void Delete(int index);
    void Clear();
    [[nodiscard]] QString GetItem(int index) const { return FList.value(index); }
    void SetItem(int index, const QString& line);
    [[nodiscard]] int GetCount() const { return static_cast<int>(FList.size()); }
    // Deletes items from the end until at most index + 1 remain (-1 empties the bar).
    void GoBack(int index);
    // Index of the item whose cell contains x, or -1 past the last item.
    [[nodiscard]] int ItemAt(double x) const;
    [[nodiscard]] int Selected() const { return FSelected; }
    // The cells as drawn, left to right (fewer than the items when the first ones are folded).
    [[nodiscard]] QStringList ShownItems() const;
    // The width all cells take as drawn, chevrons included.
    [[nodiscard]] double ItemsWidth() const;

    std::uint32_t StrokeColor = 0xFFD2D2D2;
    double StrokeThickNess = 1.0;
    std::uint32_t TextColor = 0xFF000000;
    std::uint32_t TextHightLightColor = 0xFF224D7B;
    std::uint32_t BackgroundColor = 0xFFFFFFFF;
    bool Transparent = false;

signals:
    void ButtonClick(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // A cell as drawn: its text and the item a press on it goes to.
    struct TCell {
        QString Text;
        int Index = 0;
    };
    [[nodiscard]] QFont ItemFont() const;
    // The cells, fitted to the bar's width.
    [[nodiscard]] std::vector<TCell> Cells() const;
    void SetSelected(int index);

    QStringList FList;
    int FSelected = -1;
};
