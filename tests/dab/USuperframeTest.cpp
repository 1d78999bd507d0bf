#include "dab/USuperframe.h"

#include <gtest/gtest.h>

#include "support/DabFixture.h"

TEST(Superframe, FirecodeAcceptsRealFramesAndRejectsAFlippedBit) {
    const auto units = SubChannelUnits(DabFixture(kEnsembleA), 63, true); // 32 kbit/s: 440 bytes
    ASSERT_EQ(units.size(), 65u);
    for (const auto& unit : units) {
        EXPECT_EQ(unit.Data.size(), 440u);
        EXPECT_TRUE(CheckFirecode(unit.Data));
    }
    const auto alpha = SubChannelUnits(DabFixture(kEnsembleA), 33, true);
    ASSERT_FALSE(alpha.empty());
    auto data = std::vector<std::uint8_t>(alpha[0].Data.begin(), alpha[0].Data.begin() + 330);
    EXPECT_TRUE(CheckFirecode(data));
    data[5] ^= 0x10;
    EXPECT_FALSE(CheckFirecode(data));
    std::vector<std::uint8_t> adts;
    EXPECT_FALSE(UnpackSuperframe(data, adts, {}));
    EXPECT_TRUE(adts.empty());
}

struct TFormatCase {
    const char* Name;
    std::string File;
    std::uint8_t SubChId;
    std::size_t Bytes;
    std::uint8_t Header, NumAus, SfIndex, Channels;
};

class SuperframeFormats : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(SuperframeFormats, UnpackIntoAdtsFramesWithTheRightHeader) {
    const auto& c = GetParam();
    const auto units = SubChannelUnits(DabFixture(c.File), c.SubChId, true);
    ASSERT_GE(units.size(), 60u);
    for (const auto& unit : units) {
        ASSERT_EQ(unit.Data.size(), c.Bytes);
        ASSERT_EQ(unit.Data[2], c.Header);
        std::vector<std::uint8_t> adts;
        std::size_t calls = 0;
        std::size_t auBytes = 0;
        ASSERT_TRUE(UnpackSuperframe(
            unit.Data, adts,
            [&](std::span<const std::uint8_t> au, std::uint8_t channels, std::uint8_t sfIndex) {
                ++calls;
                auBytes += au.size();
                EXPECT_EQ(channels, c.Channels);
                EXPECT_EQ(sfIndex, c.SfIndex);
            }));
        EXPECT_EQ(calls, c.NumAus);
        // Walk the ADTS frames: sync, LC profile, index, channel configuration, length.
        std::size_t pos = 0;
        std::size_t frames = 0;
        while (pos + 7 <= adts.size()) {
            ASSERT_EQ(adts[pos], 0xFF);
            ASSERT_EQ(adts[pos + 1], 0xF1);
            EXPECT_EQ(adts[pos + 2] >> 6, 1);
            EXPECT_EQ((adts[pos + 2] >> 2) & 0x0F, c.SfIndex);
            EXPECT_EQ(((adts[pos + 2] & 1) << 2) | (adts[pos + 3] >> 6), c.Channels);
            EXPECT_EQ(adts[pos + 6] & 3, 0); // one raw data block
            const std::size_t length =
                ((adts[pos + 3] & 3) << 11) | (adts[pos + 4] << 3) | (adts[pos + 5] >> 5);
            EXPECT_EQ(((adts[pos + 5] & 0x1F) << 6) | (adts[pos + 6] >> 2), 0x7FF);
            ASSERT_GE(length, 7u);
            pos += length;
            ++frames;
        }
        EXPECT_EQ(pos, adts.size());
        EXPECT_EQ(frames, c.NumAus);
        EXPECT_EQ(adts.size(), auBytes + 7 * c.NumAus);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SuperframeFormats,
    ::testing::Values(TFormatCase{"aac_lc_48k_stereo", kEnsembleA, 5, 1320, 0x50, 6, 3, 2},
                      TFormatCase{"aac_lc_32k_mono", kEnsembleA, 12, 660, 0x00, 4, 5, 1},
                      TFormatCase{"he_aac_v1", kEnsembleA, 33, 880, 0x70, 3, 6, 2},
                      TFormatCase{"he_aac_v2_ps", kEnsembleA, 63, 440, 0x28, 2, 8, 2},
                      TFormatCase{"he_aac_v1_72k", kEnsembleB, 7, 990, 0x70, 3, 6, 2}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(Superframe, RejectsBadLengthsAndAccessUnitTablesPointingOutside) {
    std::vector<std::uint8_t> adts;
    EXPECT_FALSE(UnpackSuperframe({}, adts, {}));
    auto unit = SubChannelUnits(DabFixture(kEnsembleA), 63, true).at(0).Data;
    EXPECT_FALSE(UnpackSuperframe(std::span(unit).first(439), adts, {}));
    // A table entry past the end, with a firecode made to match.
    unit[3] = 0xFF;
    unit[4] = 0xF0;
    std::uint16_t crc = 0;
    for (std::size_t i = 2; i < 11; ++i) {
        crc ^= static_cast<std::uint16_t>(unit[i] << 8);
        for (int b = 0; b < 8; ++b) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x782F : crc << 1);
        }
    }
    unit[0] = static_cast<std::uint8_t>(crc >> 8);
    unit[1] = static_cast<std::uint8_t>(crc);
    EXPECT_TRUE(CheckFirecode(unit));
    EXPECT_FALSE(UnpackSuperframe(unit, adts, {}));
    EXPECT_TRUE(adts.empty());
}

TEST(Superframe, AdtsHeaderForA24kHzCoreCarriesIndexSix) {
    const auto header = AdtsHeader(293, 6, 2);
    EXPECT_EQ(header[0], 0xFF);
    EXPECT_EQ(header[1], 0xF1);
    EXPECT_EQ(header[2], 0x58); // LC, index 6, channel config high bit 0
    EXPECT_EQ(header[3], 0x80); // channel config 2, length high bits 0
    EXPECT_EQ((header[4] << 3) | (header[5] >> 5), 300);
    EXPECT_EQ(header[6], 0xFC);
}
