#include "ui/controls/UPixelImages.h"

#include <algorithm>
#include <cstdint>

TPixelBuffer ToPixelBuffer(const QPixmap& picture, int maxSide) {
    QImage image = picture.toImage();
    if (image.width() > maxSide || image.height() > maxSide) {
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    TPixelBuffer buffer(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        std::copy(line, line + image.width(),
                  buffer.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width());
    }
    return buffer;
}

QImage ToImage(const TPixelBuffer& buffer) {
    if (!buffer.Valid()) {
        return {};
    }
    QImage image(buffer.Width, buffer.Height, QImage::Format_ARGB32);
    for (int y = 0; y < buffer.Height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const auto first = buffer.Pixels.begin() + static_cast<std::ptrdiff_t>(y) * buffer.Width;
        std::copy(first, first + buffer.Width, line);
    }
    return image;
}
