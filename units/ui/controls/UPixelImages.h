#pragma once

#include <QImage>
#include <QPixmap>

#include "visuals/UColorHelper.h"

// Between Qt's pictures and the toolkit-free pixel buffers of the colour helper.

// A copy of picture as 0xAARRGGBB pixels, scaled down (keeping its shape) to at most maxSide
// pixels a side: the colour analysis samples every 23rd pixel, so this keeps it cheap for large
// artist pictures without changing the dominant hue.
[[nodiscard]] TPixelBuffer ToPixelBuffer(const QPixmap& picture, int maxSide = 256);

// The buffer as an image; null for an empty buffer.
[[nodiscard]] QImage ToImage(const TPixelBuffer& buffer);
