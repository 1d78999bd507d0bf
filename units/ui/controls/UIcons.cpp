#include "ui/controls/UIcons.h"

#include <QPainter>
#include <QPainterPath>

QPixmap DrawIcon(TIconKind kind, QColor color, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const qreal s = size;
    auto triangle = [&](qreal left, qreal right, qreal top, qreal bottom, bool pointRight) {
        QPainterPath path;
        if (pointRight) {
            path.moveTo(left, top);
            path.lineTo(right, (top + bottom) / 2);
            path.lineTo(left, bottom);
        } else {
            path.moveTo(right, top);
            path.lineTo(left, (top + bottom) / 2);
            path.lineTo(right, bottom);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (kind) {
    case TIconKind::ikPlay:
        triangle(s * 0.28, s * 0.80, s * 0.18, s * 0.82, true);
        break;
    case TIconKind::ikPause:
        p.drawRoundedRect(QRectF(s * 0.24, s * 0.18, s * 0.18, s * 0.64), s * 0.04, s * 0.04);
        p.drawRoundedRect(QRectF(s * 0.58, s * 0.18, s * 0.18, s * 0.64), s * 0.04, s * 0.04);
        break;
    case TIconKind::ikStop:
        p.drawRoundedRect(QRectF(s * 0.22, s * 0.22, s * 0.56, s * 0.56), s * 0.06, s * 0.06);
        break;
    case TIconKind::ikRewind:
        triangle(s * 0.10, s * 0.48, s * 0.26, s * 0.74, false);
        triangle(s * 0.46, s * 0.84, s * 0.26, s * 0.74, false);
        break;
    case TIconKind::ikForward:
        triangle(s * 0.16, s * 0.54, s * 0.26, s * 0.74, true);
        triangle(s * 0.52, s * 0.90, s * 0.26, s * 0.74, true);
        break;
    case TIconKind::ikRecord:
        p.drawEllipse(QPointF(s / 2, s / 2), s * 0.26, s * 0.26);
        break;
    case TIconKind::ikVolumeLow:
    case TIconKind::ikVolumeHigh:
    case TIconKind::ikVolumeMute: {
        QPainterPath speaker;
        speaker.moveTo(s * 0.14, s * 0.40);
        speaker.lineTo(s * 0.30, s * 0.40);
        speaker.lineTo(s * 0.50, s * 0.22);
        speaker.lineTo(s * 0.50, s * 0.78);
        speaker.lineTo(s * 0.30, s * 0.60);
        speaker.lineTo(s * 0.14, s * 0.60);
        speaker.closeSubpath();
        p.drawPath(speaker);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, s * 0.07, Qt::SolidLine, Qt::RoundCap));
        if (kind == TIconKind::ikVolumeMute) {
            p.drawLine(QPointF(s * 0.62, s * 0.38), QPointF(s * 0.86, s * 0.62));
            p.drawLine(QPointF(s * 0.86, s * 0.38), QPointF(s * 0.62, s * 0.62));
            break;
        }
        p.drawArc(QRectF(s * 0.42, s * 0.36, s * 0.20, s * 0.28), -50 * 16, 100 * 16);
        if (kind == TIconKind::ikVolumeHigh) {
            p.drawArc(QRectF(s * 0.40, s * 0.24, s * 0.40, s * 0.52), -50 * 16, 100 * 16);
        }
        break;
    }
    case TIconKind::ikSignal:
        for (int i = 0; i < 4; ++i) {
            const qreal h = s * (0.2 + 0.18 * i);
            p.drawRoundedRect(QRectF(s * (0.14 + 0.19 * i), s * 0.84 - h, s * 0.13, h), 1, 1);
        }
        break;
    }
    return pixmap;
}

QIcon MakeIcon(TIconKind kind, QColor color, int size) {
    QIcon icon;
    icon.addPixmap(DrawIcon(kind, color, size, 1.0));
    icon.addPixmap(DrawIcon(kind, color, size, 2.0));
    QColor disabled = color;
    disabled.setAlpha(90);
    icon.addPixmap(DrawIcon(kind, disabled, size, 1.0), QIcon::Disabled);
    icon.addPixmap(DrawIcon(kind, disabled, size, 2.0), QIcon::Disabled);
    return icon;
}

namespace {

QPixmap DrawRecordIcon(bool recording, bool enabled, int size, qreal ratio) {
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QPointF centre(s / 2, s / 2);
    const QColor red = QColor::fromRgba(kRecordRed);
    if (!enabled) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xB8, 0xB8, 0xB8, 150));
        p.drawEllipse(centre, s * 0.28, s * 0.28);
        return pixmap;
    }
    if (recording) {
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(centre, s * 0.46, s * 0.46);
        p.setBrush(Qt::white);
        p.drawEllipse(centre, s * 0.18, s * 0.18);
        return pixmap;
    }
    p.setPen(QPen(red.darker(150), s * 0.05));
    p.setBrush(red);
    p.drawEllipse(centre, s * 0.30, s * 0.30);
    return pixmap;
}

} // namespace

QIcon MakeRecordIcon(bool recording, int size) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(DrawRecordIcon(recording, true, size, ratio));
        icon.addPixmap(DrawRecordIcon(recording, false, size, ratio), QIcon::Disabled);
    }
    return icon;
}
