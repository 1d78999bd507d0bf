#include "ui/controls/UNavigator.h"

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

int TNavigator::ItemAt(double x) const {
    const QFontMetricsF metrics(ItemFont());
    const double h = height();
    double left = 0;
    for (int i = 0; i < FList.size(); ++i) {
        const double cell = metrics.horizontalAdvance(FList[i]) + h;
        if (x >= left && x < left + cell) {
            return i;
        }
        left += cell;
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
    double x = 0;
    for (int i = 0; i < FList.size() && x < width(); ++i) {
        const double textWidth = metrics.horizontalAdvance(FList[i]);
        QFont drawFont = itemFont;
        drawFont.setUnderline(i == FSelected);
        painter.setFont(drawFont);
        const bool highlight = i == FSelected || i == FList.size() - 1;
        painter.setPen(QColor::fromRgba(highlight ? TextHightLightColor : TextColor));
        painter.drawText(QRectF(x, 0, textWidth + h / 2, h), Qt::AlignCenter | Qt::TextSingleLine,
                         FList[i]);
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
