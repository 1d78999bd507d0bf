#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "core/UImageHeader.h"
#include "visuals/UColorHelper.h"

// Between Qt's pictures and the toolkit-free pixel buffers of the colour helper.

// A copy of picture as 0xAARRGGBB pixels, scaled down (keeping its shape) to at most maxSide
// pixels a side: the colour analysis samples every 23rd pixel, so this keeps it cheap for large
// artist pictures without changing the dominant hue.
[[nodiscard]] TPixelBuffer ToPixelBuffer(const QPixmap& picture, int maxSide = 256);

// The buffer as an image; null for an empty buffer.
[[nodiscard]] QImage ToImage(const TPixelBuffer& buffer);

// A picture from outside (a logo, an artist picture, a slide, a map tile) decoded within bounds:
// the header is read first, and a picture of more than maxPixels pixels, of no size, or that
// does not decode gives a null image without its pixels ever being allocated; the decoder may
// allocate no more than such a picture needs. A valid scaleTo decodes the picture at that size
// (a map tile at its drawn size). GUI thread or any thread (QImage only).
[[nodiscard]] QImage DecodePicture(QIODevice& device, std::uint64_t maxPixels = kMaxPicturePixels,
                                   QSize scaleTo = {});
[[nodiscard]] QImage DecodePicture(const QByteArray& bytes,
                                   std::uint64_t maxPixels = kMaxPicturePixels, QSize scaleTo = {});
// bytes without a copy; valid while bytes lives unchanged.
[[nodiscard]] inline QByteArray RawBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}
[[nodiscard]] QImage DecodePictureFile(const QString& file,
                                       std::uint64_t maxPixels = kMaxPicturePixels);
