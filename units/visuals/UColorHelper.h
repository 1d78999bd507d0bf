#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Colours derived from pictures: the dominant colour of a logo or artist picture, dark/light
// decisions, overlay colours and soft blurred copies. Toolkit-free and stateless; any thread.
// Colours are 0xAARRGGBB.

// A picture in memory: Width × Height pixels in 0xAARRGGBB (straight, not premultiplied alpha),
// rows top to bottom. A buffer whose Pixels do not hold exactly Width × Height values is treated
// as empty by every function here.
struct TPixelBuffer {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint32_t> Pixels;

    TPixelBuffer() = default;
    TPixelBuffer(std::int32_t width, std::int32_t height, std::uint32_t fill = 0);

    // True when there is at least one pixel and Pixels matches the size.
    [[nodiscard]] bool Valid() const;
    [[nodiscard]] std::uint32_t At(std::int32_t x, std::int32_t y) const {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
    [[nodiscard]] std::uint32_t& At(std::int32_t x, std::int32_t y) {
        return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                      static_cast<std::size_t>(x)];
    }
};

// Running sums of one pixel position while blurring.
struct TSumRecord {
    std::int32_t saB = 0;
    std::int32_t saG = 0;
    std::int32_t saR = 0;
    std::int32_t saA = 0;
};

class TColorHelper {
public:
    TColorHelper() = delete;

    // H in degrees 0 ≤ H < 360, NaN for greys (S = 0); S 0..1; V in the unit of R, G, B.
    static void RGBToHSV(double r, double g, double b, double& h, double& s, double& v);
    // Leaves r, g, b untouched when S = 0 with a defined hue, or when the hue is out of range.
    static void HSVtoRGB(double h, double s, double v, double& r, double& g, double& b);
    // Alpha is ignored; V is 0..255.
    static void ColorToHSV(std::uint32_t color, double& h, double& s, double& v);
    // Opaque; channels truncated (and kept to 0..255). Unassigned channels are 0.
    [[nodiscard]] static std::uint32_t HSVToColor(double h, double s, double v);
    // Its largest channel is below 220.
    [[nodiscard]] static bool IsDarkColor(std::uint32_t color);
    // Dominant colour from every 23rd pixel. nullptr → 0; no dominant hue, an empty picture or
    // one wider than 4096 pixels → 0xFFFFFFFF.
    [[nodiscard]] static std::uint32_t CalcBestColor(const TPixelBuffer* bitmap);
    // Color 0 → 0xFF7F7F7F; otherwise Color's hue and saturation, at least DefaultColor's value.
    [[nodiscard]] static std::uint32_t AdjustOverlayColor(std::uint32_t color,
                                                          std::uint32_t defaultColor);
    // Box blur of width 2 × radius + 1 on all four channels, in place, with 16-bit fixed-point
    // arithmetic (so a flat colour darkens slightly). radius ≤ 0 or passes ≤ 0 does nothing.
    static void FastBlur(TPixelBuffer& dst, std::int32_t radius, std::int32_t passes);
    // A reduced (about 1 / blurResampleSize) copy of input, blurred with three passes. An empty
    // input gives an empty buffer; blurResampleSize < 1 counts as 1.
    [[nodiscard]] static TPixelBuffer createBlurredImage(const TPixelBuffer& input,
                                                         std::int32_t radius,
                                                         std::int32_t blurResampleSize);
};

// Smooth scaling to width × height: area averaging where a side shrinks, linear interpolation
// where it grows; alpha is respected (no dark fringes around translucent pixels). An empty input
// or a non-positive size gives an empty buffer.
[[nodiscard]] TPixelBuffer ScalePixels(const TPixelBuffer& input, std::int32_t width,
                                       std::int32_t height);
