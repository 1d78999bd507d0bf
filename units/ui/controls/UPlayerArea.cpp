#include "ui/controls/UPlayerArea.h"

#include <algorithm>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/UResources.h"
#include "ui/controls/UPixelImages.h"
#include "visuals/UBackground.h"
#include "visuals/UColorHelper.h"

namespace {

void DrawRadioGlyph(QPainter& painter, const QRectF& r, const QColor& ink) {
    painter.setPen(QPen(ink, std::max(2.0, r.width() / 28.0), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF body(r.left(), r.top() + r.height() * 0.32, r.width(), r.height() * 0.62);
    painter.drawRoundedRect(body, r.width() / 12.0, r.width() / 12.0);
    painter.drawLine(QPointF(r.left() + r.width() * 0.2, body.top()),
                     QPointF(r.left() + r.width() * 0.75, r.top() + r.height() * 0.05));
    const double radius = body.height() * 0.3;
    const QPointF speaker(body.left() + body.width() * 0.32, body.center().y());
    painter.drawEllipse(speaker, radius, radius);
    painter.drawEllipse(speaker, radius * 0.35, radius * 0.35);
    for (int i = 0; i < 3; ++i) {
        const double y = body.top() + body.height() * (0.3 + 0.2 * i);
        painter.drawLine(QPointF(body.left() + body.width() * 0.62, y),
                         QPointF(body.right() - body.width() * 0.1, y));
    }
}

} // namespace

QPixmap UnknownPicture(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(0xF2, 0xF5, 0xF9));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawRadioGlyph(painter, QRectF(size * 0.25, size * 0.25, size * 0.5, size * 0.5),
                   QColor(0x9A, 0xB4, 0xCF));
    return pixmap;
}

TPlayerArea::TPlayerArea(QWidget* parent) : QWidget(parent) {
    const auto clouds = GetResource("background");
    FClouds.loadFromData(clouds.data(), static_cast<uint>(clouds.size()));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool TPlayerArea::PaintBackground(const QPixmap* picture) {
    TBackgroundColors colors;
    if (picture != nullptr && !picture->isNull()) {
        const TPixelBuffer buffer = ToPixelBuffer(*picture);
        colors = BackgroundColors(&buffer);
    } else {
        colors = BackgroundColors(nullptr);
    }
    FFillColor = colors.FillColor;
    update();
    return colors.DarkMode;
}

void TPlayerArea::SetPicture(const QPixmap& picture) {
    FPicture = picture;
    FScaled = QPixmap();
    FOverlay = QImage();
    update();
}

const QPixmap& TPlayerArea::ScaledPicture(const QSize& size) {
    // Scaled once per picture and size: frames of a visual repaint the area 40 times a second.
    if (FScaled.isNull() || FScaledFor != size) {
        FScaled = FPicture.isNull()
                      ? UnknownPicture(size.width())
                      : FPicture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        FScaledFor = size;
    }
    return FScaled;
}

void TPlayerArea::SetVisualFrame(const QImage& frame) {
    FShowsVisual = !frame.isNull();
    if (!FShowsVisual) {
        FFrame = QImage();
        FOverlay = QImage();
        update();
        return;
    }
    if (width() <= 0 || height() <= 0) {
        return; // not laid out yet: the next frame after it is
    }
    // 40 frames a second: the frame is scaled once into the cached image, with the picture
    // box (drawn once per picture and size) over it; a repaint only copies what it exposes.
    if (FFrame.size() != size()) {
        FFrame = QImage(size(), QImage::Format_RGB32);
    }
    QPainter painter(&FFrame);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(FFrame.rect(), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Plain scaling costs a fraction of the smooth one and the frames are soft already.
    painter.drawImage(FFrame.rect(), frame);
    // Only the box and its shadow hold anything: the rest of the overlay is transparent.
    const QImage& overlay = PictureOverlay();
    const QRect boxed = FOverlayBox.adjusted(-1, -1, 1, 7) & FFrame.rect();
    painter.drawImage(boxed, overlay, boxed);
    painter.end();
    update();
}

const QImage& TPlayerArea::PictureOverlay() {
    const QRect box = PictureRect();
    if (FOverlay.size() != size() || box != FOverlayBox) {
        FOverlay = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        FOverlay.fill(Qt::transparent);
        FOverlayBox = box;
        QPainter painter(&FOverlay);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintPictureBox(painter, box, 0.6);
    }
    return FOverlay;
}

void TPlayerArea::PaintPictureBox(QPainter& painter, const QRect& box, double opacity) {
    if (box.width() <= 0 || box.height() <= 0) {
        return;
    }
    QPainterPath frame;
    frame.addRoundedRect(box, 14, 14);
    painter.fillPath(frame.translated(0, 5), QColor(0, 0, 0, 45));
    painter.setClipPath(frame);
    painter.setOpacity(opacity);
    if (!FPicture.isNull()) {
        painter.fillRect(box, Qt::white);
    }
    const QPixmap& scaled = ScaledPicture(box.size());
    painter.drawPixmap(box.center().x() - scaled.width() / 2,
                       box.center().y() - scaled.height() / 2, scaled);
}

QRect TPlayerArea::PictureRect() const {
    const int side = std::min({240, width() / 2, height() / 2});
    QRect box{(width() - side) / 2, std::max(24, height() / 2 - side + 10), side, side};
    if (FBelow != nullptr) {
        // Shrunk, centred, to the room above the labels when the area is low.
        const int limit = FBelow->geometry().top() - 10;
        if (box.bottom() >= limit) {
            const int fit = std::max(0, std::min(side, limit - 24));
            box = {(width() - fit) / 2, std::max(0, limit - fit), fit, fit};
        }
    }
    return box;
}

void TPlayerArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (FShowsVisual && FFrame.size() == size()) {
        painter.drawImage(event->rect(), FFrame, event->rect());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (FShowsVisual) {
        painter.fillRect(rect(), Qt::black); // resized: the next frame fills it
    } else {
        painter.fillRect(rect(), QColor::fromRgba(FFillColor));
        if (!FClouds.isNull()) {
            painter.drawPixmap(rect(), FClouds);
        }
    }
    PaintPictureBox(painter, PictureRect(), FShowsVisual ? 0.6 : 1.0);
}
