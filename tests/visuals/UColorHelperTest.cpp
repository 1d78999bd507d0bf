#include "visuals/UColorHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

int Channel(std::uint32_t color, int shift) {
    return static_cast<int>((color >> shift) & 0xFFu);
}

// Each of A, R, G, B differs by at most tolerance.
::testing::AssertionResult ColorsNear(std::uint32_t actual, std::uint32_t expected, int tolerance) {
    for (int shift = 0; shift <= 24; shift += 8) {
        if (std::abs(Channel(actual, shift) - Channel(expected, shift)) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X vs expected 0x%08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The box blur as written out plainly: each output is the clamped window sum scaled by the
// fixed-point multiplier; all horizontal passes first, then all vertical ones.
TPixelBuffer NaiveBlur(TPixelBuffer picture, int radius, int passes) {
    const auto m = static_cast<std::int64_t>(
        std::nearbyint(1.0f / static_cast<float>(2 * radius + 1) * 65536.0f));
    const auto blurLine = [&](auto get, auto set, int count) {
        std::vector<std::uint32_t> source(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            source[static_cast<std::size_t>(i)] = get(i);
        }
        for (int i = 0; i < count; ++i) {
            std::uint32_t out = 0;
            for (int shift = 0; shift <= 24; shift += 8) {
                std::int64_t sum = 0;
                for (int k = i - radius; k <= i + radius; ++k) {
                    sum += Channel(source[static_cast<std::size_t>(std::clamp(k, 0, count - 1))],
                                   shift);
                }
                out |= static_cast<std::uint32_t>(std::min<std::int64_t>((sum * m) >> 16, 255))
                       << shift;
            }
            set(i, out);
        }
    };
    for (int y = 0; y < picture.Height; ++y) {
        for (int pass = 0; pass < passes; ++pass) {
            blurLine([&](int x) { return picture.At(x, y); },
                     [&](int x, std::uint32_t v) { picture.At(x, y) = v; }, picture.Width);
        }
    }
    for (int x = 0; x < picture.Width; ++x) {
        for (int pass = 0; pass < passes; ++pass) {
            blurLine([&](int y) { return picture.At(x, y); },
                     [&](int y, std::uint32_t v) { picture.At(x, y) = v; }, picture.Height);
        }
    }
    return picture;
}

TEST(ColorHelper, HsvOfPrimaryAndGreyColours) {
    struct TCase {
        std::uint32_t Color;
        double H; // NaN: undefined
        double S;
        double V;
    };
    const double undefined = std::nan("");
    const TCase cases[] = {
        {0xFF808080, undefined, 0, 128}, {0xFFFF0000, 0, 1, 255},   {0xFF00FF00, 120, 1, 255},
        {0xFF0000FF, 240, 1, 255},       {0xFFFF00FF, 300, 1, 255}, {0x00FF0000, 0, 1, 255},
        {0xFF000000, undefined, 0, 0},   {0xFF800040, 330, 1, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Color);
        double h = -1;
        double s = -1;
        double v = -1;
        TColorHelper::ColorToHSV(c.Color, h, s, v);
        if (std::isnan(c.H)) {
            EXPECT_TRUE(std::isnan(h));
        } else {
            EXPECT_DOUBLE_EQ(h, c.H);
        }
        EXPECT_DOUBLE_EQ(s, c.S);
        EXPECT_DOUBLE_EQ(v, c.V);
        // Back to an opaque colour with the same channels.
        EXPECT_EQ(TColorHelper::HSVToColor(h, s, v), c.Color | 0xFF000000u);
    }
}

TEST(ColorHelper, HsvRoundTripKeepsChannelsWithinTruncation) {
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t color = random() | 0xFF000000u;
        double h = 0;
        double s = 0;
        double v = 0;
        TColorHelper::ColorToHSV(color, h, s, v);
        ASSERT_TRUE(ColorsNear(TColorHelper::HSVToColor(h, s, v), color, 1));
    }
}

TEST(ColorHelper, HsvToRgbLeavesOutputsAloneForUndefinedCases) {
    double r = 1;
    double g = 2;
    double b = 3;
    TColorHelper::HSVtoRGB(90, 0, 200, r, g, b); // S = 0 with a defined hue
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1, 2, 3}));
    TColorHelper::HSVtoRGB(420, 1, 200, r, g, b); // sector 7
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1, 2, 3}));
    TColorHelper::HSVtoRGB(std::nan(""), 1, 200, r, g, b);
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1, 2, 3}));
    // 360 degrees is red, like 0.
    TColorHelper::HSVtoRGB(360, 1, 200, r, g, b);
    EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({200, 0, 0}));
    EXPECT_EQ(TColorHelper::HSVToColor(90, 0, 200), 0xFF000000u);
}

TEST(ColorHelper, IsDarkColorBelowValue220) {
    EXPECT_TRUE(TColorHelper::IsDarkColor(0xFFDBDBDB));
    EXPECT_FALSE(TColorHelper::IsDarkColor(0xFFDCDCDC));
    EXPECT_FALSE(TColorHelper::IsDarkColor(0xFF0000DC)); // only the largest channel counts
    EXPECT_TRUE(TColorHelper::IsDarkColor(0x00DBDBDB));  // alpha ignored
    EXPECT_TRUE(TColorHelper::IsDarkColor(0xFF000000));
}

TEST(ColorHelper, CalcBestColorOfOneColourPictures) {
    struct TCase {
        std::uint32_t Fill;
        std::uint32_t Expected;
    };
    const TCase cases[] = {
        {0xFFFF0000, 0xFFFF0000},
        {0xFF00FF00, 0xFF00FF00},
        {0xFF0000FF, 0xFF0000FF},
        {0xFF3080C0, 0xFF307FC0},
        {0xFFBF0572, 0xFFBF0471},
        {0xFFFF0010, 0xFFFF0010},
        // Grey, black and white have no hue.
        {0xFF808080, 0xFFFFFFFF},
        {0xFF000000, 0xFFFFFFFF},
        {0xFFFFFFFF, 0xFFFFFFFF},
        // Nearly black, but any hue at all weighs at least 1.
        {0xFF000100, 0xFF000100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Fill);
        const TPixelBuffer picture(64, 48, c.Fill);
        EXPECT_TRUE(ColorsNear(TColorHelper::CalcBestColor(&picture), c.Expected, 1));
    }
}

TEST(ColorHelper, CalcBestColorEdgeInputs) {
    EXPECT_EQ(TColorHelper::CalcBestColor(nullptr), 0u);
    EXPECT_EQ(TColorHelper::CalcBestColor(std::make_unique<TPixelBuffer>().get()), 0xFFFFFFFFu);
    TPixelBuffer mismatched(10, 10, 0xFFFF0000);
    mismatched.Pixels.resize(50);
    EXPECT_EQ(TColorHelper::CalcBestColor(&mismatched), 0xFFFFFFFFu);
    // Wider than 4096: the dominant hue is found but no colour is averaged.
    const TPixelBuffer wide(4097, 2, 0xFFFF0000);
    EXPECT_EQ(TColorHelper::CalcBestColor(&wide), 0xFFFFFFFFu);
    const TPixelBuffer widest(4096, 2, 0xFFFF0000);
    EXPECT_EQ(TColorHelper::CalcBestColor(&widest), 0xFFFF0000u);
    // Narrower than the sampling step: samples still walk the whole picture.
    const TPixelBuffer narrow(5, 100, 0xFF00FF00);
    EXPECT_EQ(TColorHelper::CalcBestColor(&narrow), 0xFF00FF00u);
    const TPixelBuffer single(1, 1, 0xFF0000FF);
    EXPECT_EQ(TColorHelper::CalcBestColor(&single), 0xFF0000FFu);
}

TEST(ColorHelper, CalcBestColorLooksOnlyAtEvery23rdPixel) {
    // 23 columns: every sample falls into column 0, so its colour wins although blue covers
    // almost all of the picture.
    TPixelBuffer picture(23, 40, 0xFF0000FF);
    for (int y = 0; y < picture.Height; ++y) {
        picture.At(0, y) = 0xFFFF0000;
    }
    EXPECT_EQ(TColorHelper::CalcBestColor(&picture), 0xFFFF0000u);
}

TEST(ColorHelper, CalcBestColorPicksTheHeavierHueAndAveragesItsBand) {
    // Two thirds green, one third blue: green wins.
    TPixelBuffer picture(90, 90, 0xFF0000FF);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 90; ++x) {
            picture.At(x, y) = 0xFF00FF00;
        }
    }
    EXPECT_EQ(TColorHelper::CalcBestColor(&picture), 0xFF00FF00u);

    // Two greens of the same hue with different brightness: the value is their average.
    TPixelBuffer shades(46, 46, 0xFF00FF00);
    for (int y = 0; y < 46; y += 2) {
        for (int x = 0; x < 46; ++x) {
            shades.At(x, y) = 0xFF008000;
        }
    }
    const std::uint32_t best = TColorHelper::CalcBestColor(&shades);
    EXPECT_EQ(best & 0xFFFF00FFu, 0xFF000000u);
    EXPECT_GT(Channel(best, 8), 0x80);
    EXPECT_LT(Channel(best, 8), 0xFF);
}

TEST(ColorHelper, CalcBestColorAcrossTheRedWrap) {
    // Hues 358 and 1 form one red group around 0.
    TPixelBuffer picture(46, 46, 0xFFFF0008); // about 358 degrees
    for (int y = 0; y < 46; y += 2) {
        for (int x = 0; x < 46; ++x) {
            picture.At(x, y) = 0xFFFF0400; // about 1 degree
        }
    }
    const std::uint32_t best = TColorHelper::CalcBestColor(&picture);
    EXPECT_EQ(Channel(best, 16), 255);
    EXPECT_LE(Channel(best, 8) + Channel(best, 0), 12);
}

TEST(ColorHelper, AdjustOverlayColor) {
    EXPECT_EQ(TColorHelper::AdjustOverlayColor(0, 0xFF7F7F7F), 0xFF7F7F7Fu);
    // Very dark colours are lifted to the default's brightness, bright ones dimmed to 80 %.
    EXPECT_EQ(TColorHelper::AdjustOverlayColor(0xFF100000, 0xFF7F7F7F), 0xFF7F0000u);
    EXPECT_EQ(TColorHelper::AdjustOverlayColor(0xFFFF0000, 0xFF7F7F7F), 0xFFCC0000u);
    EXPECT_EQ(TColorHelper::AdjustOverlayColor(0xFF202020, 0xFF7F7F7F), 0xFF7F7F7Fu);
    EXPECT_EQ(TColorHelper::AdjustOverlayColor(0xFFFFFFFF, 0xFF7F7F7F), 0xFFCCCCCCu);
    EXPECT_EQ(TColorHelper::AdjustOverlayColor(0xFF000000, 0xFF000000), 0xFF000000u);
}

TEST(ColorHelper, FastBlurDarkensFlatColourThroughFixedPoint) {
    // m = 21845 for radius 1: 255 → 254 across, 254 → 253 down.
    TPixelBuffer picture(8, 6, 0xFFFFFFFF);
    TColorHelper::FastBlur(picture, 1, 1);
    for (const std::uint32_t pixel : picture.Pixels) {
        ASSERT_EQ(pixel, 0xFDFDFDFDu);
    }
}

TEST(ColorHelper, FastBlurSpreadsOnePixelOverItsWindow) {
    TPixelBuffer picture(11, 1, 0);
    picture.At(5, 0) = 0xFF000000;
    TColorHelper::FastBlur(picture, 2, 1);
    // Across: 255 × 13107 >> 16 = 50 at columns 3..7; down (one row, five equal copies): 49.
    for (int x = 0; x < 11; ++x) {
        EXPECT_EQ(picture.At(x, 0), (x >= 3 && x <= 7) ? 0x31000000u : 0u) << "column " << x;
    }
}

TEST(ColorHelper, FastBlurMatchesPlainBoxBlur) {
    std::mt19937 random(11);
    struct TCase {
        int Width;
        int Height;
        int Radius;
        int Passes;
    };
    const TCase cases[] = {{17, 9, 1, 1}, {17, 9, 3, 3}, {5, 40, 10, 2},
                           {1, 1, 2, 1},  {3, 2, 50, 1}, {100, 50, 10, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Width << "x" << c.Height << " r" << c.Radius << " p" << c.Passes);
        TPixelBuffer picture(c.Width, c.Height);
        for (auto& pixel : picture.Pixels) {
            pixel = random();
        }
        const TPixelBuffer expected = NaiveBlur(picture, c.Radius, c.Passes);
        TColorHelper::FastBlur(picture, c.Radius, c.Passes);
        EXPECT_EQ(picture.Pixels, expected.Pixels);
    }
}

TEST(ColorHelper, FastBlurNoOpsAndHugeRadius) {
    TPixelBuffer picture(4, 4, 0xFF336699);
    const TPixelBuffer original = picture;
    TColorHelper::FastBlur(picture, 0, 1);
    TColorHelper::FastBlur(picture, -3, 1);
    TColorHelper::FastBlur(picture, 2, 0);
    EXPECT_EQ(picture.Pixels, original.Pixels);
    TPixelBuffer empty;
    TColorHelper::FastBlur(empty, 2, 1);
    // A window so wide that the multiplier rounds to zero.
    TColorHelper::FastBlur(picture, 1'000'000, 1);
    EXPECT_EQ(picture.Pixels, std::vector<std::uint32_t>(16, 0u));
}

TEST(ColorHelper, CreateBlurredImageSizes) {
    struct TCase {
        int Width;
        int Height;
        int ResampleSize;
        int ExpectedWidth;
        int ExpectedHeight;
    };
    const TCase cases[] = {
        {1000, 500, 10, 100, 50}, {736, 254, 4, 180, 62},  {3, 3, 10, 4, 2},
        {1, 200, 4, 4, 50},       {640, 400, 0, 640, 400}, {100, 3, 4, 68, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " /" << c.ResampleSize);
        const TPixelBuffer input(c.Width, c.Height, 0xFF336699);
        const TPixelBuffer blurred = TColorHelper::createBlurredImage(input, 3, c.ResampleSize);
        EXPECT_EQ(blurred.Width, c.ExpectedWidth);
        EXPECT_EQ(blurred.Height, c.ExpectedHeight);
        ASSERT_TRUE(blurred.Valid());
        // A flat picture stays flat apart from the fixed-point loss of three passes each way.
        for (const std::uint32_t pixel : blurred.Pixels) {
            ASSERT_TRUE(ColorsNear(pixel, 0xFF336699, 6));
        }
    }
    EXPECT_FALSE(TColorHelper::createBlurredImage(TPixelBuffer(), 3, 4).Valid());
}

TEST(ColorHelper, ScalePixelsAveragesAndInterpolates) {
    TPixelBuffer checker(2, 2);
    checker.Pixels = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    EXPECT_TRUE(ColorsNear(ScalePixels(checker, 1, 1).Pixels[0], 0xFF808080, 1));

    TPixelBuffer ramp(2, 1);
    ramp.Pixels = {0xFF000000, 0xFFFF0000};
    const TPixelBuffer wide = ScalePixels(ramp, 4, 1);
    ASSERT_EQ(wide.Pixels.size(), 4u);
    EXPECT_EQ(wide.Pixels[0], 0xFF000000u);
    EXPECT_TRUE(ColorsNear(wide.Pixels[1], 0xFF400000, 1));
    EXPECT_TRUE(ColorsNear(wide.Pixels[2], 0xFFBF0000, 1));
    EXPECT_EQ(wide.Pixels[3], 0xFFFF0000u);

    // A transparent neighbour thins the alpha but does not darken the colour.
    TPixelBuffer edge(2, 1);
    edge.Pixels = {0x00000000, 0xFFFFFFFF};
    EXPECT_TRUE(ColorsNear(ScalePixels(edge, 1, 1).Pixels[0], 0x80FFFFFF, 1));

    EXPECT_FALSE(ScalePixels(checker, 0, 5).Valid());
    EXPECT_FALSE(ScalePixels(TPixelBuffer(), 5, 5).Valid());
}

} // namespace
