#include "visuals/UBackground.h"

namespace {

// Source-over of a straight-alpha pixel onto an opaque one; the result stays opaque.
std::uint32_t BlendOver(std::uint32_t below, std::uint32_t above) {
    const std::uint32_t alpha = above >> 24;
    if (alpha == 0) {
        return below;
    }
    std::uint32_t result = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t top = (above >> shift) & 0xFFu;
        const std::uint32_t bottom = (below >> shift) & 0xFFu;
        const std::uint32_t mixed = (top * alpha + bottom * (255 - alpha) + 127) / 255;
        result |= mixed << shift;
    }
    return result;
}

} // namespace

TBackgroundColors BackgroundColors(const TPixelBuffer* picture) {
    const std::uint32_t best =
        picture != nullptr ? TColorHelper::CalcBestColor(picture) : kNoPictureColor;
    TBackgroundColors colors;
    colors.FillColor = TColorHelper::AdjustOverlayColor(best, kOverlayDefaultColor);
    colors.DarkMode = TColorHelper::IsDarkColor(colors.FillColor);
    return colors;
}

TPixelBuffer ComposeBackground(std::uint32_t fillColor, const TPixelBuffer* clouds,
                               std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    const std::uint32_t fill = fillColor | 0xFF000000u;
    TPixelBuffer result(width, height, fill);
    if (clouds == nullptr || !clouds->Valid()) {
        return result;
    }
    const TPixelBuffer stretched = ScalePixels(*clouds, width, height);
    for (std::size_t i = 0; i < result.Pixels.size(); ++i) {
        result.Pixels[i] = BlendOver(fill, stretched.Pixels[i]);
    }
    return result;
}
