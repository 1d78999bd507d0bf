#pragma once

#include <functional>
#include <variant>
#include <vector>

#include <QPixmap>
#include <QString>
#include <QWidget>

class QScrollBar;

// The owner-drawn table of the recorder window: columns of fixed width (some may share the rest),
// values asked for per cell, texts cut short with an ellipsis, a vertical scroll bar, a selected
// row. UI thread only.

struct TSimpleColumn {
    int Width = 100;
    QString Title;
};

// A cell: nothing, a check box, a picture fitted inside, or text.
using TGridValue = std::variant<std::monostate, bool, QPixmap, QString>;

class TSimpleGrid final : public QWidget {
public:
    using TOnGetValue = std::function<TGridValue(int col, int row)>;
    using TOnClickColumn = std::function<void(int col, int row, bool& doRepaint)>;
    using TOnGetBackground = std::function<void(int row, QColor& color, QFont& font)>;

    explicit TSimpleGrid(QWidget* parent = nullptr);

    void SetColumns(std::vector<TSimpleColumn> columns);
    [[nodiscard]] int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    [[nodiscard]] const TSimpleColumn& Column(int index) const { return FColumns.at(index); }
    [[nodiscard]] int RowCount() const { return FRowCount; }
    void SetRowCount(int rows);
    [[nodiscard]] int Selected() const { return FSelected; }
    void SetSelected(int row);
    [[nodiscard]] int TopRow() const { return FTopRow; }
    void SetTopRow(int row);
    void SetRowHeight(int height);
    void SetHeaderVisible(bool visible);
    void SetAutoSizeColumn(int column);
    // These columns share the width the others leave, in proportion to the widths they were
    // given, so that no text is cut while the grid has room.
    void SetAutoSizeColumns(std::vector<int> columns);
    void SetAlternatingRowBackground(bool on);
    void SetDrawFrame(bool on);
    void SetOnGetValue(TOnGetValue handler) { FOnGetValue = std::move(handler); }
    // What a cell shows (empty without a value handler).
    [[nodiscard]] TGridValue Value(int col, int row) const {
        return FOnGetValue ? FOnGetValue(col, row) : TGridValue{};
    }
    void SetOnClickColumn(TOnClickColumn handler) { FOnClickColumn = std::move(handler); }
    void SetOnGetBackground(TOnGetBackground handler) { FOnGetBackground = std::move(handler); }
    // Double click on a row (not part of the drawn table's own behaviour).
    void SetOnDoubleClick(std::function<void(int row)> handler) {
        FOnDoubleClick = std::move(handler);
    }

    // A text cell as drawn: whole when it fits its column, else cut with "…"; empty for other
    // cells.
    [[nodiscard]] QString ShownText(int col, int row) const;

    // Row under a vertical position (may be past the last row).
    [[nodiscard]] int RowAt(int y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void Layout();
    [[nodiscard]] int HeaderSpace() const { return FHeaderVisible ? FHeaderHeight : 0; }
    // The font of a row and its background, as the background handler leaves them.
    [[nodiscard]] QFont RowFont(int row, QColor* background = nullptr) const;
    // Room for text in a cell of this width (the text starts 5 pixels in).
    [[nodiscard]] static QString Elided(const QString& text, const QFont& font, int width);

    std::vector<TSimpleColumn> FColumns{TSimpleColumn{}};
    // The widths as given; auto-sized columns share the rest in their proportion.
    std::vector<int> FGivenWidths{TSimpleColumn{}.Width};
    int FRowCount = 0;
    int FRowHeight = 40;
    int FHeaderHeight = 22;
    bool FHeaderVisible = true;
    bool FAlternatingRowBackground = false;
    int FTopRow = 0;
    int FSelected = -1;
    bool FPressed = false;
    std::vector<int> FAutoSizeColumns;
    bool FDrawFrame = false;
    QScrollBar* FScrollbar = nullptr;
    TOnGetValue FOnGetValue;
    TOnClickColumn FOnClickColumn;
    TOnGetBackground FOnGetBackground;
    std::function<void(int row)> FOnDoubleClick;
};
