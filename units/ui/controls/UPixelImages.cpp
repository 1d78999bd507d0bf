#include "ui/controls/UPixelImages.h"

#include <algorithm>
#include <cstdint>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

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

QImage DecodePicture(QIODevice& device, std::uint64_t maxPixels, QSize scaleTo) {
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    // Megabytes for maxPixels at 4 bytes a pixel, and one for the decoder's own buffers.
    constexpr std::uint64_t kMiB = 1024 * 1024;
    reader.setAllocationLimit(static_cast<int>(
        std::min<std::uint64_t>((maxPixels * 4 + kMiB - 1) / kMiB + 1, std::uint64_t{1} << 20)));
    const QSize size = reader.size(); // from the header alone
    if (!size.isValid() || size.isEmpty() ||
        static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) >
            maxPixels) {
        return {};
    }
    if (scaleTo.isValid() && !scaleTo.isEmpty() && scaleTo != size) {
        reader.setScaledSize(scaleTo);
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

QImage DecodePicture(const QByteArray& bytes, std::uint64_t maxPixels, QSize scaleTo) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    return DecodePicture(buffer, maxPixels, scaleTo);
}

QImage DecodePictureFile(const QString& file, std::uint64_t maxPixels) {
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        return {};
    }
    return DecodePicture(device, maxPixels);
}
