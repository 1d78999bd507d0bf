#include "visuals/UColorHelper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr std::size_t kSampleStep = 23;
constexpr std::int32_t kMaxAnalysedWidth = 4096;
constexpr double kMinSampleWeight = 0.1;
constexpr double kWindowTie = 1e-6;
constexpr double kMinAverageWeight = 0.0004;
constexpr std::uint32_t kNoResultColor = 0xFFFFFFFF;
constexpr std::uint32_t kOverlayForNoColor = 0xFF7F7F7F;
constexpr double kOverlayBrightness = 0.8;
constexpr double kDarkLimit = 220;

std::uint32_t ChannelOf(std::uint32_t color, int shift) {
    return (color >> shift) & 0xFFu;
}

// Truncates a channel value and keeps it a byte, whatever the caller passed.
std::uint32_t ByteOf(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(std::trunc(value), 255.0));
}

// A pixel as premultiplied floats, so that scaling mixes translucent pixels correctly.
struct TFloatPixel {
    float A = 0;
    float R = 0;
    float G = 0;
    float B = 0;
};

TFloatPixel Premultiplied(std::uint32_t color) {
    const float a = static_cast<float>(ChannelOf(color, 24)) / 255.0f;
    return {a * 255.0f, static_cast<float>(ChannelOf(color, 16)) * a,
            static_cast<float>(ChannelOf(color, 8)) * a,
            static_cast<float>(ChannelOf(color, 0)) * a};
}

std::uint32_t RoundedByte(float value) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(value), 0L, 255L));
}

std::uint32_t Straight(const TFloatPixel& pixel) {
    const std::uint32_t alpha = RoundedByte(pixel.A);
    if (alpha == 0) {
        return 0;
    }
    const float unscale = 255.0f / pixel.A;
    return (alpha << 24) | (RoundedByte(pixel.R * unscale) << 16) |
           (RoundedByte(pixel.G * unscale) << 8) | RoundedByte(pixel.B * unscale);
}

struct TTap {
    std::int32_t Index = 0;
    float Weight = 0;
};

// Source taps of every target position along one side: the covered source span, weighted by
// overlap, when shrinking; the two nearest source pixels when growing or keeping the size.
std::vector<std::vector<TTap>> AxisTaps(std::int32_t source, std::int32_t target) {
    std::vector<std::vector<TTap>> taps(static_cast<std::size_t>(target));
    const double scale = static_cast<double>(source) / target;
    for (std::int32_t i = 0; i < target; ++i) {
        auto& list = taps[static_cast<std::size_t>(i)];
        if (target < source) {
            const double begin = i * scale;
            const double end = std::min((i + 1) * scale, static_cast<double>(source));
            for (auto s = static_cast<std::int32_t>(std::floor(begin)); s < source && s < end;
                 ++s) {
                const double overlap = std::min<double>(s + 1, end) - std::max<double>(s, begin);
                if (overlap > 0) {
                    list.push_back({s, static_cast<float>(overlap / scale)});
                }
            }
        } else {
            const double centre =
                std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(source - 1));
            const auto left = static_cast<std::int32_t>(std::floor(centre));
            const auto fraction = static_cast<float>(centre - left);
            list.push_back({left, 1.0f - fraction});
            if (fraction > 0 && left + 1 < source) {
                list.push_back({left + 1, fraction});
            }
        }
    }
    return taps;
}

// Blurs count pixels starting at line, stride apart, with a window of 2 × radius + 1 clamped
// positions; scratch holds at least count values.
void BlurLine(std::uint32_t* line, std::size_t stride, std::int32_t count, std::int32_t radius,
              std::int32_t multiplier, std::vector<std::uint32_t>& scratch) {
    for (std::int32_t i = 0; i < count; ++i) {
        scratch[static_cast<std::size_t>(i)] = line[static_cast<std::size_t>(i) * stride];
    }
    const auto pixelAt = [&](std::int32_t position) {
        return scratch[static_cast<std::size_t>(std::clamp(position, 0, count - 1))];
    };
    const auto add = [](TSumRecord& sum, std::uint32_t color, std::int32_t times) {
        sum.saB += static_cast<std::int32_t>(ChannelOf(color, 0)) * times;
        sum.saG += static_cast<std::int32_t>(ChannelOf(color, 8)) * times;
        sum.saR += static_cast<std::int32_t>(ChannelOf(color, 16)) * times;
        sum.saA += static_cast<std::int32_t>(ChannelOf(color, 24)) * times;
    };
    TSumRecord sum;
    // The window of position 0: radius + 1 copies of the first pixel, then the next radius
    // positions (clamped to the last pixel).
    add(sum, pixelAt(0), radius + 1);
    const std::int32_t inside = std::min(radius, count - 1);
    for (std::int32_t k = 1; k <= inside; ++k) {
        add(sum, pixelAt(k), 1);
    }
    add(sum, pixelAt(count - 1), radius - inside);

    const auto scaled = [multiplier](std::int32_t channelSum) {
        const std::int64_t value = (static_cast<std::int64_t>(channelSum) * multiplier) >> 16;
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 255));
    };
    for (std::int32_t x = 0; x < count; ++x) {
        line[static_cast<std::size_t>(x) * stride] = (scaled(sum.saA) << 24) |
                                                     (scaled(sum.saR) << 16) |
                                                     (scaled(sum.saG) << 8) | scaled(sum.saB);
        add(sum, pixelAt(x + radius + 1), 1);
        add(sum, pixelAt(x - radius), -1);
    }
}

} // namespace

TPixelBuffer::TPixelBuffer(std::int32_t width, std::int32_t height, std::uint32_t fill)
    : Width(std::max(width, 0)), Height(std::max(height, 0)),
      Pixels(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), fill) {}

bool TPixelBuffer::Valid() const {
    return Width > 0 && Height > 0 &&
           Pixels.size() == static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height);
}

void TColorHelper::RGBToHSV(double r, double g, double b, double& h, double& s, double& v) {
    v = std::max({r, g, b});
    const double delta = v - std::min({r, g, b});
    s = (v == 0) ? 0 : delta / v;
    if (s == 0) {
        h = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    if (r == v) {
        h = (g - b) * 60 / delta;
    } else if (g == v) {
        h = (b - r) * 60 / delta + 120;
    } else {
        h = (r - g) * 60 / delta + 240;
    }
    if (h < 0) {
        h += 360;
    }
}

void TColorHelper::HSVtoRGB(double h, double s, double v, double& r, double& g, double& b) {
    if (s == 0) {
        if (std::isnan(h)) {
            r = g = b = v;
        }
        return;
    }
    if (!std::isfinite(h)) {
        return;
    }
    if (h == 360) {
        h = 0;
    }
    const double sector = h / 60;
    const double whole = std::trunc(sector);
    if (whole < 0 || whole > 5) {
        return;
    }
    const double f = sector - whole;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    switch (static_cast<int>(whole)) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
}

void TColorHelper::ColorToHSV(std::uint32_t color, double& h, double& s, double& v) {
    RGBToHSV(ChannelOf(color, 16), ChannelOf(color, 8), ChannelOf(color, 0), h, s, v);
}

std::uint32_t TColorHelper::HSVToColor(double h, double s, double v) {
    double r = 0;
    double g = 0;
    double b = 0;
    HSVtoRGB(h, s, v, r, g, b);
    return 0xFF000000u | (ByteOf(r) << 16) | (ByteOf(g) << 8) | ByteOf(b);
}

bool TColorHelper::IsDarkColor(std::uint32_t color) {
    double h = 0;
    double s = 0;
    double v = 0;
    ColorToHSV(color, h, s, v);
    return v < kDarkLimit;
}

std::uint32_t TColorHelper::CalcBestColor(const TPixelBuffer* bitmap) {
    if (bitmap == nullptr) {
        return 0;
    }
    if (!bitmap->Valid()) {
        return kNoResultColor;
    }
    const std::size_t total = bitmap->Pixels.size();
    const std::size_t sampleCount = (total + kSampleStep - 1) / kSampleStep;

    std::array<float, 361> bins{};
    for (std::size_t i = 0; i < total; i += kSampleStep) {
        double h = 0;
        double s = 0;
        double v = 0;
        ColorToHSV(bitmap->Pixels[i], h, s, v);
        if (!std::isnan(h) && s * v >= kMinSampleWeight) {
            bins[static_cast<std::size_t>(std::nearbyint(h))] += static_cast<float>(s * v);
        }
    }

    // A circular window of five degrees; a near-tie goes to the window with the heavier centre.
    const auto windowSum = [&bins](int start) {
        double sum = 0;
        for (int k = 0; k < 5; ++k) {
            sum += bins[static_cast<std::size_t>((start + k) % 360)];
        }
        return sum;
    };
    int hue = 2;
    double best = windowSum(0);
    for (int step = 1; step <= 360; ++step) {
        const int start = step % 360;
        const int centre = (start + 2) % 360;
        const double sum = windowSum(start);
        if (sum > best + kWindowTie ||
            (std::fabs(sum - best) <= kWindowTie &&
             bins[static_cast<std::size_t>(centre)] > bins[static_cast<std::size_t>(hue)])) {
            best = sum;
            hue = centre;
        }
    }

    if (bitmap->Width > kMaxAnalysedWidth) {
        return kNoResultColor;
    }
    double sumS = 0;
    double sumV = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < total; i += kSampleStep) {
        double h = 0;
        double s = 0;
        double v = 0;
        ColorToHSV(bitmap->Pixels[i], h, s, v);
        if (std::isnan(h) || s * v < kMinSampleWeight) {
            continue;
        }
        // Accepts hues from 7 degrees below to 3 degrees above the dominant one.
        const int distance = static_cast<int>(std::trunc(h - hue + 2)) % 360;
        if (std::abs(distance) < 5) {
            sumS += s;
            sumV += v;
            ++counted;
        }
    }
    if (counted == 0 || (sumS + sumV) / static_cast<double>(sampleCount) < kMinAverageWeight) {
        return kNoResultColor;
    }
    return HSVToColor(hue, sumS / static_cast<double>(counted),
                      sumV / static_cast<double>(counted));
}

std::uint32_t TColorHelper::AdjustOverlayColor(std::uint32_t color, std::uint32_t defaultColor) {
    if (color == 0) {
        return kOverlayForNoColor;
    }
    double h = 0;
    double s = 0;
    double v = 0;
    ColorToHSV(color, h, s, v);
    double defaultH = 0;
    double defaultS = 0;
    double defaultV = 0;
    ColorToHSV(defaultColor, defaultH, defaultS, defaultV);
    return HSVToColor(h, s, std::max(kOverlayBrightness * v, defaultV));
}

void TColorHelper::FastBlur(TPixelBuffer& dst, std::int32_t radius, std::int32_t passes) {
    if (radius <= 0 || passes <= 0 || !dst.Valid()) {
        return;
    }
    const float reciprocal = 1.0f / static_cast<float>(2.0 * radius + 1);
    const auto multiplier = static_cast<std::int32_t>(std::nearbyint(reciprocal * 65536.0f));
    if (multiplier == 0) {
        // A window this wide scales every sum to nothing; this also keeps the sums in range.
        std::fill(dst.Pixels.begin(), dst.Pixels.end(), 0u);
        return;
    }
    std::vector<std::uint32_t> scratch(static_cast<std::size_t>(std::max(dst.Width, dst.Height)));
    const auto width = static_cast<std::size_t>(dst.Width);
    for (std::int32_t y = 0; y < dst.Height; ++y) {
        std::uint32_t* row = dst.Pixels.data() + static_cast<std::size_t>(y) * width;
        for (std::int32_t pass = 0; pass < passes; ++pass) {
            BlurLine(row, 1, dst.Width, radius, multiplier, scratch);
        }
    }
    for (std::int32_t x = 0; x < dst.Width; ++x) {
        std::uint32_t* column = dst.Pixels.data() + x;
        for (std::int32_t pass = 0; pass < passes; ++pass) {
            BlurLine(column, width, dst.Height, radius, multiplier, scratch);
        }
    }
}

TPixelBuffer TColorHelper::createBlurredImage(const TPixelBuffer& input, std::int32_t radius,
                                              std::int32_t blurResampleSize) {
    if (!input.Valid()) {
        return {};
    }
    const std::int32_t reduce = std::max(blurResampleSize, 1);
    std::int32_t height = (input.Height / reduce) & ~1;
    if (height <= 0) {
        height = 2;
    }
    const double scaledWidth =
        std::trunc(static_cast<double>(height) * input.Width / input.Height) + 2;
    auto width = static_cast<std::int32_t>(std::min(scaledWidth, 1.0e9));
    width -= width % 4;
    if (width <= 0) {
        width = 4;
    }
    TPixelBuffer result = ScalePixels(input, width, height);
    FastBlur(result, radius, 3);
    return result;
}

TPixelBuffer ScalePixels(const TPixelBuffer& input, std::int32_t width, std::int32_t height) {
    if (!input.Valid() || width <= 0 || height <= 0) {
        return {};
    }
    const auto columns = AxisTaps(input.Width, width);
    const auto rows = AxisTaps(input.Height, height);
    const auto sourceWidth = static_cast<std::size_t>(input.Width);
    const auto targetWidth = static_cast<std::size_t>(width);

    // Rows are converted once and scaled across; then the scaled rows are mixed downwards.
    std::vector<TFloatPixel> across(targetWidth * static_cast<std::size_t>(input.Height));
    std::vector<TFloatPixel> line(sourceWidth);
    for (std::int32_t y = 0; y < input.Height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * sourceWidth;
        for (std::size_t x = 0; x < sourceWidth; ++x) {
            line[x] = Premultiplied(input.Pixels[rowStart + x]);
        }
        TFloatPixel* out = across.data() + static_cast<std::size_t>(y) * targetWidth;
        for (std::size_t x = 0; x < targetWidth; ++x) {
            TFloatPixel mixed;
            for (const TTap& tap : columns[x]) {
                const TFloatPixel& p = line[static_cast<std::size_t>(tap.Index)];
                mixed.A += p.A * tap.Weight;
                mixed.R += p.R * tap.Weight;
                mixed.G += p.G * tap.Weight;
                mixed.B += p.B * tap.Weight;
            }
            out[x] = mixed;
        }
    }

    TPixelBuffer result(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < targetWidth; ++x) {
            TFloatPixel mixed;
            for (const TTap& tap : rows[static_cast<std::size_t>(y)]) {
                const TFloatPixel& p =
                    across[static_cast<std::size_t>(tap.Index) * targetWidth + x];
                mixed.A += p.A * tap.Weight;
                mixed.R += p.R * tap.Weight;
                mixed.G += p.G * tap.Weight;
                mixed.B += p.B * tap.Weight;
            }
            result.Pixels[static_cast<std::size_t>(y) * targetWidth + x] = Straight(mixed);
        }
    }
    return result;
}
