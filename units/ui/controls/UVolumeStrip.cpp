#include "ui/controls/UVolumeStrip.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

TVolumeStrip::TVolumeStrip(QWidget* parent) : QAbstractSlider(parent) {
    setObjectName("rectVolume");
    setOrientation(Qt::Horizontal);
    setRange(0, 100);
    setPageStep(10);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractSlider::actionTriggered, this,
            [this] { emit VolumeChosen(static_cast<float>(sliderPosition()) / 100.0F); });
}

int TVolumeStrip::BarWidth() const {
    return value() * width() / maximum();
}

void TVolumeStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int track = 6;
    const QRectF rail(0, (height() - track) / 2.0, width(), track);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 110));
    painter.drawRoundedRect(rail, 3, 3);
    painter.setBrush(hasFocus() ? QColor(0xFF, 0xD0, 0xD8) : QColor(Qt::white));
    painter.drawRoundedRect(QRectF(rail.left(), rail.top(), BarWidth(), track), 3, 3);
}

void TVolumeStrip::ChooseAt(int x) {
    const float volume =
        std::clamp(static_cast<float>(x) / static_cast<float>(std::max(1, width())), 0.0F, 1.0F);
    emit VolumeChosen(volume);
}

void TVolumeStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        FMousePressed = true;
        event->accept();
    }
}

void TVolumeStrip::mouseMoveEvent(QMouseEvent* event) {
    if (FMousePressed) {
        ChooseAt(static_cast<int>(event->position().x()));
    }
}

void TVolumeStrip::mouseReleaseEvent(QMouseEvent* event) {
    if (FMousePressed) {
        ChooseAt(static_cast<int>(event->position().x()));
    }
    FMousePressed = false;
}

void TVolumeStrip::leaveEvent(QEvent* event) {
    FMousePressed = false;
    QAbstractSlider::leaveEvent(event);
}
