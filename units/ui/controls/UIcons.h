#pragma once

#include <cstdint>

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The toolbar's pictures, drawn with QPainter so they stay sharp at any scale and take any
// colour.
enum class TIconKind : std::uint8_t {
    ikPlay,
    ikPause,
    ikStop,
    ikRewind,
    ikForward,
    ikRecord,
    ikVolumeLow,
    ikVolumeHigh,
    ikSignal,
    ikVolumeMute
};

[[nodiscard]] QPixmap DrawIcon(TIconKind kind, QColor color, int size, qreal ratio = 1.0);
[[nodiscard]] QIcon MakeIcon(TIconKind kind, QColor color, int size = 28);

// The record control: a clearly red dot with a dark red rim; while recording, a white dot on a
// red disc, so that the state reads at a glance. Disabled, a pale grey dot.
inline constexpr QRgb kRecordRed = 0xFFD92B21;
[[nodiscard]] QIcon MakeRecordIcon(bool recording, int size = 28);
