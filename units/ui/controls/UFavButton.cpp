#include "ui/controls/UFavButton.h"

#include <cmath>
#include <cstdlib>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kFrameSide = 64;
constexpr int kFrameCount = 12;
constexpr int kFrameMs = 50;

QPainterPath Heart(const QRectF& r) {
    QPainterPath path;
    const double w = r.width();
    const double h = r.height();
    path.moveTo(r.left() + w * 0.5, r.top() + h * 0.9);
    path.cubicTo(r.left() + w * 0.1, r.top() + h * 0.62, r.left() - w * 0.02, r.top() + h * 0.3,
                 r.left() + w * 0.25, r.top() + h * 0.18);
    path.cubicTo(r.left() + w * 0.38, r.top() + h * 0.12, r.left() + w * 0.48, r.top() + h * 0.2,
                 r.left() + w * 0.5, r.top() + h * 0.3);
    path.cubicTo(r.left() + w * 0.52, r.top() + h * 0.2, r.left() + w * 0.62, r.top() + h * 0.12,
                 r.left() + w * 0.75, r.top() + h * 0.18);
    path.cubicTo(r.left() + w * 1.02, r.top() + h * 0.3, r.left() + w * 0.9, r.top() + h * 0.62,
                 r.left() + w * 0.5, r.top() + h * 0.9);
    path.closeSubpath();
    return path;
}

} // namespace

QPixmap FavoriteAnimation(int side, int frames) {
    QPixmap strip(side * frames, side);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < frames; ++i) {
        const double progress = frames > 1 ? static_cast<double>(i) / (frames - 1) : 1.0;
        // A small bounce near the end, so the filled heart "pops".
        const double scale = 0.8 + 0.2 * progress + 0.08 * std::sin(progress * 3.14159);
        const double inset = side * (1.0 - scale) / 2.0;
        const QRectF frame(i * side + inset, inset, side * scale, side * scale);
        const QPainterPath heart = Heart(frame.adjusted(2, 2, -2, -2));
        painter.setPen(QPen(QColor(0xE0, 0x3A, 0x5A), std::max(1.5, side / 24.0)));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(heart);
        // Fill from the bottom up as the frames advance.
        painter.save();
        painter.setClipRect(QRectF(i * side, side * (1.0 - progress), side, side * progress));
        painter.fillPath(heart, QColor(0xE0, 0x3A, 0x5A));
        painter.restore();
    }
    return strip;
}

TFavButton::TFavButton(QWidget* parent) : QWidget(parent) {
    setObjectName("FavButton");
    setAccessibleName("Favourite");
    setCursor(Qt::PointingHandCursor);
    FAnimation = FavoriteAnimation(kFrameSide, kFrameCount);
    FMaxAnim = FAnimation.height() > 0 ? FAnimation.width() / FAnimation.height() : 0;
    SetFrame(0);
    FTimer.setInterval(kFrameMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
}

void TFavButton::SetIsChecked(bool value) {
    if (value == FIsChecked) {
        return;
    }
    FIsChecked = value;
    SetFrame(value ? 0 : -FMaxAnim);
    FTimer.start();
}

void TFavButton::SetCanPaint(bool value) {
    FCanPaint = value;
    update();
}

void TFavButton::SetButtonEnabled(bool value) {
    FEnabled = value;
    update();
}

void TFavButton::TimerTick() {
    if (!FEnabled) {
        FTimer.stop();
        return;
    }
    update();
    const int frame = Frame() + 1;
    SetFrame(frame);
    const bool more = (FIsChecked && frame < FMaxAnim - 1) || (!FIsChecked && frame != 0);
    if (!more) {
        FTimer.stop();
    }
}

void TFavButton::paintEvent(QPaintEvent*) {
    if (!FCanPaint || FMaxAnim <= 0) {
        return;
    }
    const int index = std::min(std::abs(Frame()), FMaxAnim - 1);
    const int side = FAnimation.height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(FEnabled ? 1.0 : 0.5);
    painter.drawPixmap(rect(), FAnimation, QRect(index * side, 0, side, side));
}

void TFavButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !FEnabled) {
        QWidget::mousePressEvent(event);
        return;
    }
    SetIsChecked(!FIsChecked);
    if (FOnChecked) {
        FOnChecked(*this);
    }
}
