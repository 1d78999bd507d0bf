/*
 * Keeps a fixed number of float samples and paints them as a filled area over a grey grid, scaled
 * to the largest value added so far. FIndex marks the last written slot; once every slot is
 * written, each new value shifts the others one place left.
 */
#include "ui/controls/UDiagram.h"

#include <algorithm>

#include <QPainter>
#include <QPolygonF>

TDiagram::TDiagram(QWidget* parent) : QWidget(parent) {}

void TDiagram::Add(float value) {
    // With fewer than two slots there is no line to draw, so the value is dropped.
    if (FData.size() < 2) {
        return;
    }
    // Only ever grows; Clear and SetMaxItems leave it as it is.
    FMaximum = std::max(FMaximum, value);
    if (FIndex + 1 < static_cast<int>(FData.size())) {
        ++FIndex;
        FData[static_cast<std::size_t>(FIndex)] = value;
    } else {
        // With 20 slots all written, the value at index 0 moves to the end and is overwritten
        // there, so the slots stay oldest-first.
        std::rotate(FData.begin(), FData.begin() + 1, FData.end());
        FData.back() = value;
    }
    update();
}

void TDiagram::Clear() {
    std::fill(FData.begin(), FData.end(), 0.0F);
    FIndex = -1;
    update();
}

void TDiagram::SetMaxItems(int n) {
    if (n == -1) {
        // A 300-pixel-wide control gets 150 slots.
        n = width() / 2;
    }
    FData.resize(static_cast<std::size_t>(std::max(0, n)), 0.0F);
    FIndex = std::min(FIndex, static_cast<int>(FData.size()) - 1);
    update();
}

void TDiagram::SetText(const QString& text) {
    FText = text;
    update();
}

std::vector<float> TDiagram::Values() const {
    return {FData.begin(), FData.begin() + (FIndex + 1)};
}

void TDiagram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Grid spacing is a tenth of the shorter side, at least 1 pixel: a 200x100 control gets lines
    // every 10 pixels.
    const int step = std::max(1, std::min(width(), height()) / 10);
    painter.setOpacity(0.4);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    for (int x = step; x < width(); x += step) {
        painter.drawLine(x, 0, x, height());
    }
    for (int y = step; y < height(); y += step) {
        painter.drawLine(0, y, width(), y);
    }
    painter.setOpacity(1.0);
    if (FMaximum == 0.0F || FData.size() < 2) {
        return;
    }
    const double w = width();
    const double h = height();
    QPolygonF area;
    area << QPointF(0, h);
    const std::size_t n = FData.size();
    for (std::size_t i = 0; i < n; ++i) {
        area << QPointF(static_cast<double>(i) * w / static_cast<double>(n - 1),
                        h - h * FData[i] / (FMaximum * 1.1));
    }
    area << QPointF(w, h);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.8);
    painter.setBrush(QColor(0xE2, 0xF4, 0xFB));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(area);
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(0x00, 0x99, 0xCC));
    painter.drawPolygon(area);
    painter.setPen(Qt::black);
    painter.drawText(QRect(4, 2, width() - 8, 20), Qt::AlignLeft | Qt::AlignTop, FText);
}
