#include "visuals/UBackground.h"

#include <gtest/gtest.h>

namespace {

TEST(Background, ColoursWithoutPictureUseTheStationTint) {
    const TBackgroundColors colors = BackgroundColors(nullptr);
    // 0xFFBF0572 dimmed to 80 % of its value.
    EXPECT_EQ(colors.FillColor, 0xFF98035Bu);
    EXPECT_TRUE(colors.DarkMode);
}

TEST(Background, ColoursFollowThePictureAndStayDarkEnoughForLightLabels) {
    struct TCase {
        std::uint32_t Fill;
        std::uint32_t Expected;
    };
    const TCase cases[] = {
        {0xFFFF0000, 0xFFCC0000}, // bright: dimmed to 80 %
        {0xFF100020, 0xFF3F007F}, // dark: lifted to the grey's brightness
        {0xFF808080, 0xFFCCCCCC}, // no hue: white, dimmed
        {0xFFFFFFC0, 0xFFCCCC99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Fill);
        const TPixelBuffer picture(40, 30, c.Fill);
        const TBackgroundColors colors = BackgroundColors(&picture);
        EXPECT_EQ(colors.FillColor, c.Expected);
        // The fill never gets brighter than 204, so the labels are always light on it.
        EXPECT_TRUE(colors.DarkMode);
    }
}

TEST(Background, LabelColoursByMode) {
    EXPECT_EQ(DarkModeLabelColor(true), 0xF0FFFFFFu);
    EXPECT_EQ(DarkModeLabelColor(false), 0xF0000000u);
    EXPECT_EQ(RecordIconColor(true, true), 0xFFFF0000u);
    EXPECT_EQ(RecordIconColor(false, false), 0xF0000000u);
}

TEST(Background, ComposeBlendsTheCloudsOverTheFill) {
    const TPixelBuffer plain = ComposeBackground(0xFF204060, nullptr, 7, 5);
    ASSERT_EQ(plain.Width, 7);
    ASSERT_EQ(plain.Height, 5);
    EXPECT_EQ(plain.Pixels, std::vector<std::uint32_t>(35, 0xFF204060u));

    // Half-transparent white clouds, stretched from 2 × 2: half way to white everywhere.
    const TPixelBuffer clouds(2, 2, 0x80FFFFFF);
    const TPixelBuffer composed = ComposeBackground(0xFF000000, &clouds, 9, 4);
    ASSERT_EQ(composed.Pixels.size(), 36u);
    for (const std::uint32_t pixel : composed.Pixels) {
        ASSERT_EQ(pixel, 0xFF808080u);
    }

    // Only the translucent parts let the colour through.
    TPixelBuffer mask(2, 1);
    mask.Pixels = {0x00FFFFFF, 0xFFFFFFFF};
    const TPixelBuffer split = ComposeBackground(0xFF0000FF, &mask, 2, 1);
    EXPECT_EQ(split.Pixels, std::vector<std::uint32_t>({0xFF0000FF, 0xFFFFFFFF}));

    EXPECT_FALSE(ComposeBackground(0xFF000000, &clouds, 0, 10).Valid());
}

} // namespace
