#include "ui/controls/UNavigator.h"

#include <algorithm>
#include <vector>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

TNavigator::TNavigator(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFixedHeight(28);
}

void TNavigator::Add(const QString& line) {
    FList.append(line);
    update();
}

void TNavigator::Delete(int index) {
    if (index >= 0 && index < FList.size()) {
        FList.removeAt(index);
        update();
    }
}

void TNavigator::Clear() {
    FList.clear();
    FSelected = -1;
    update();
}

void TNavigator::SetItem(int index, const QString& line) {
    if (index >= 0 && index < FList.size()) {
        FList[index] = line;
        update();
    }
}

void TNavigator::GoBack(int index) {
    while (FList.size() > std::max(0, index + 1)) {
        FList.removeLast();
    }
    FSelected = -1;
    unsetCursor();
    update();
}

QFont TNavigator::ItemFont() const {
    QFont result = font();
    result.setPointSizeF(11);
    result.setBold(true);
    return result;
}

std::vector<TNavigator::TCell> TNavigator::Cells() const {
    const QFontMetricsF metrics(ItemFont());
    const double h = height();
    const QString ellipsis(QChar(0x2026));
    const auto advance = [&](const QString& text) { return metrics.horizontalAdvance(text); };
    std::vector<TCell> cells;
    double total = 0;
    for (int i = 0; i < FList.size(); ++i) {
        cells.push_back({FList[i], i});
        total += advance(FList[i]) + h;
    }
    if (total <= width() || cells.empty()) {
        return cells;
    }
    // 1. The earlier items down to their first letter and "…".
    double overflow = total - width();
    for (std::size_t i = 0; i + 1 < cells.size() && overflow > 0; ++i) {
        const double full = advance(cells[i].Text);
        const double least = advance(cells[i].Text.left(1) + ellipsis);
        const double wanted = std::max(least, full - overflow);
        if (wanted < full) {
            cells[i].Text = metrics.elidedText(cells[i].Text, Qt::ElideRight, wanted + 0.5);
            overflow -= full - advance(cells[i].Text);
        }
    }
    // 2. The first ones fold into one "…" cell standing for the deepest of them.
    while (overflow > 0 && cells.size() > 2) {
        const bool folded = cells.front().Text == ellipsis;
        overflow -= advance(cells.front().Text) + h;
        cells.erase(cells.begin());
        if (folded) {
            overflow -= advance(cells.front().Text) - advance(ellipsis);
            cells.front().Text = ellipsis;
        } else {
            cells.insert(cells.begin(), {ellipsis, cells.front().Index - 1});
            overflow += advance(ellipsis) + h;
        }
    }
    // 3. Last, the level shown itself.
    if (overflow > 0) {
        TCell& last = cells.back();
        last.Text = metrics.elidedText(FList[last.Index], Qt::ElideRight,
                                       std::max(0.0, advance(last.Text) - overflow) + 0.5);
    }
    return cells;
}

QStringList TNavigator::ShownItems() const {
    QStringList shown;
    for (const TCell& cell : Cells()) {
        shown << cell.Text;
    }
    return shown;
}

double TNavigator::ItemsWidth() const {
    const QFontMetricsF metrics(ItemFont());
    double total = 0;
    for (const TCell& cell : Cells()) {
        total += metrics.horizontalAdvance(cell.Text) + height();
    }
    return total;
}

int TNavigator::ItemAt(double x) const {
    const QFontMetricsF metrics(ItemFont());
    const double h = height();
    double left = 0;
    for (const TCell& cell : Cells()) {
        const double width = metrics.horizontalAdvance(cell.Text) + h;
        if (x >= left && x < left + width) {
            return cell.Index;
        }
        left += width;
    }
    return -1;
}

void TNavigator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    if (!Transparent) {
        painter.fillRect(rect(), QColor::fromRgba(BackgroundColor));
        QPen stroke(QColor::fromRgba(StrokeColor), StrokeThickNess);
        painter.setPen(stroke);
        painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
        painter.drawLine(QPointF(0, h - 0.5), QPointF(width(), h - 0.5));
    }
    const QFont itemFont = ItemFont();
    const QFontMetricsF metrics(itemFont);
    const std::vector<TCell> cells = Cells();
    double x = 0;
    for (std::size_t i = 0; i < cells.size() && x < width(); ++i) {
        const TCell& cell = cells[i];
        const double textWidth = metrics.horizontalAdvance(cell.Text);
        QFont drawFont = itemFont;
        drawFont.setUnderline(cell.Index == FSelected);
        painter.setFont(drawFont);
        const bool highlight = cell.Index == FSelected || i + 1 == cells.size();
        painter.setPen(QColor::fromRgba(highlight ? TextHightLightColor : TextColor));
        painter.drawText(QRectF(x, 0, textWidth + h / 2, h), Qt::AlignCenter | Qt::TextSingleLine,
                         cell.Text);
        painter.setPen(QPen(QColor::fromRgba(StrokeColor), 1.0));
        const double chevron = x + textWidth + h / 2;
        painter.drawLine(QPointF(chevron, 0), QPointF(x + textWidth + h, h / 2));
        painter.drawLine(QPointF(x + textWidth + h, h / 2), QPointF(chevron, h));
        x += textWidth + h;
    }
}

void TNavigator::SetSelected(int index) {
    if (index == FSelected) {
        return;
    }
    FSelected = index;
    if (index >= 0) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    update();
}

void TNavigator::mouseMoveEvent(QMouseEvent* event) {
    SetSelected(ItemAt(event->position().x()));
    QWidget::mouseMoveEvent(event);
}

void TNavigator::leaveEvent(QEvent* event) {
    SetSelected(-1);
    QWidget::leaveEvent(event);
}

void TNavigator::mousePressEvent(QMouseEvent* event) {
    const int index = ItemAt(event->position().x());
    SetSelected(index);
    if (index >= 0) {
        emit ButtonClick(index);
    }
    QWidget::mousePressEvent(event);
}
