#include "rtkdab/UDabTables.h"

#include <bit>
#include <gtest/gtest.h>
#include <set>

#include "rtkdab/UDabFrame.h"

namespace {

int BitReverse4(int v) {
    return ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3);
}

} // namespace

// PI_i keeps 8 + i of 32 bits: every 4-bit group starts 1000 and the i extra bits are handed
// to the groups in bit-reversed order (0, 4, 2, 6, 1, 5, 3, 7), filling the next free position.
TEST(DabTables, PunctureVectorsFollowTheirBuildRule) {
    for (int i = 1; i <= 24; ++i) {
        std::array<int, 8> extra{};
        for (int step = 0; step < i; ++step) {
            ++extra[static_cast<std::size_t>(BitReverse4(step % 8) >> 1)];
        }
        std::uint32_t expected = 0;
        for (std::size_t group = 0; group < 8; ++group) {
            const std::uint32_t nibble = (0xFU << (3 - extra[group])) & 0xFU;
            expected = (expected << 4) | nibble;
        }
        EXPECT_EQ(PunctureVector(i), expected) << "PI_" << i;
        EXPECT_EQ(std::popcount(PunctureVector(i)), 8 + i) << "PI_" << i;
        if (i > 1) {
            EXPECT_EQ(PunctureVector(i) & PunctureVector(i - 1), PunctureVector(i - 1));
        }
    }
    EXPECT_EQ(std::popcount(kTailPuncture), kTailKeptBits);
}

// Each row must carry 24 ms of its bit rate and fill its sub-channel exactly: the punctured
// blocks, the 12 tail bits and the padding make size x 64 bits.
TEST(DabTables, EveryUepRowFillsItsSubChannel) {
    const std::set<int> rates = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    std::set<std::pair<int, int>> seen;
    int previousRate = 0;
    int previousLevel = 6;
    for (std::size_t i = 0; i < kUepProfiles; ++i) {
        const auto& row = UepProfiles()[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        EXPECT_TRUE(rates.contains(row.BitRate));
        EXPECT_TRUE(row.Level >= 1 && row.Level <= 5);
        EXPECT_TRUE(seen.emplace(row.BitRate, row.Level).second);
        // Rows go by bit rate, then from the weakest protection to the strongest.
        EXPECT_TRUE(row.BitRate > previousRate ||
                    (row.BitRate == previousRate && row.Level < previousLevel));
        previousRate = row.BitRate;
        previousLevel = row.Level;
        TSubChannelOrg org;
        org.UepIndex = static_cast<std::uint8_t>(i);
        org.SizeCu = row.SizeCu;
        const auto coding = SubChannelCoding(org);
        ASSERT_TRUE(coding);
        EXPECT_EQ(coding->Plan.InfoBits(), 24 * row.BitRate);
        EXPECT_EQ(coding->Plan.CodedBits(), 64 * row.SizeCu);
        EXPECT_LT(row.PaddingBits, 32);
        for (std::size_t p = 0; p < 4; ++p) {
            if (row.L[p] > 0) {
                EXPECT_TRUE(row.Pi[p] >= 1 && row.Pi[p] <= 24);
            }
        }
        // Stronger protection costs more room at the same bit rate.
        if (i > 0 && UepProfiles()[i - 1].BitRate == row.BitRate) {
            EXPECT_GT(row.SizeCu, UepProfiles()[i - 1].SizeCu);
        }
        // The ETI header names the row by bit rate and level.
        const auto back =
            OrgFromEti(1, 10, EtiTpl(org), static_cast<std::uint16_t>(row.BitRate * 3 / 8));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->UepIndex, i);
        EXPECT_EQ(back->SizeCu, row.SizeCu);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(DabTables, EveryEepProfileFillsItsSubChannel) {
    for (int option = 0; option <= 1; ++option) {
        for (int level = 1; level <= 4; ++level) {
            const auto& profile = EepProfile(option, level);
            for (int n = 1; n * profile.SizePerN <= kCifCus; ++n) {
                SCOPED_TRACE(testing::Message()
                             << "option " << option << " level " << level << " n " << n);
                TSubChannelOrg org;
                org.LongForm = true;
                org.Option = static_cast<std::uint8_t>(option);
                org.Level = static_cast<std::uint8_t>(level - 1);
                org.SizeCu = static_cast<std::uint16_t>(n * profile.SizePerN);
                const auto coding = SubChannelCoding(org);
                ASSERT_TRUE(coding);
                EXPECT_EQ(coding->BitRate, n * profile.RatePerN);
                EXPECT_EQ(coding->Plan.InfoBits(), 24 * coding->BitRate);
                EXPECT_EQ(coding->Plan.CodedBits(), 64 * org.SizeCu);
                EXPECT_EQ(coding->Plan.PaddingBits, 0);
                for (const auto& part : coding->Plan.Parts) {
                    EXPECT_GE(part.Blocks, 0);
                }
                const auto back = OrgFromEti(1, 0, EtiTpl(org),
                                             static_cast<std::uint16_t>(coding->BitRate * 3 / 8));
                if (coding->BitRate * 3 % 8 == 0) {
                    ASSERT_TRUE(back);
                    EXPECT_EQ(*back,
                              (TSubChannelOrg{1, 0, org.SizeCu, true, 0, org.Option, org.Level}));
                }
            }
        }
    }
    // A size that is no multiple of the profile's unit, and an unknown option.
    EXPECT_FALSE(SubChannelCoding(TSubChannelOrg{1, 0, 13, true, 0, 0, 0}));
    EXPECT_FALSE(SubChannelCoding(TSubChannelOrg{1, 0, 24, true, 0, 2, 0}));
    EXPECT_FALSE(SubChannelCoding(TSubChannelOrg{1, 0, 0, true, 0, 0, 3}));
}

TEST(DabTables, FicPlanAndScramblerAndInterleaver) {
    EXPECT_EQ(FicPuncturePlan().InfoBits(), 3 * 256);
    EXPECT_EQ(FicPuncturePlan().CodedBits(), kFicBitsPerCif);
    const auto prbs = EnergyDispersalBytes();
    ASSERT_GE(prbs.size(), 5472u); // the largest sub-channel frame: EEP 4-B over 864 CUs
    EXPECT_EQ(prbs[0], 0x07);      // 0000 0111 1011 1110 ...
    EXPECT_EQ(prbs[1], 0xBE);
    // A maximal-length sequence of a 9-bit register repeats after 511 bits.
    const auto bit = [&](std::size_t i) { return (prbs[i / 8] >> (7 - i % 8)) & 1; };
    for (std::size_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(bit(i), bit(i + 511));
    }
    for (int i = 0; i < kTimeInterleaveDepth; ++i) {
        EXPECT_EQ(kTimeInterleaveDelay[static_cast<std::size_t>(i)], BitReverse4(i));
    }
}
