#include "rtkdab/UEtiWriter.h"

#include <gtest/gtest.h>
#include <vector>

#include "support/DabFixture.h"

// Rewriting a recorded frame from its parts gives the recorded bytes, but for the MNSC (which
// the writer leaves 0) and the header CRC over it.
TEST(EtiWriter, RewritesRecordedFrames) {
    const auto bytes = ReadFile(DabFixture(kEnsembleA));
    for (std::size_t i = 0; i < 8; ++i) {
        const auto recorded = std::span(bytes).subspan(i * kEtiFrameSize, kEtiFrameSize);
        const auto parsed = ParseEtiFrame(recorded);
        ASSERT_TRUE(parsed);
        std::vector<std::uint8_t> written(kEtiFrameSize);
        ASSERT_EQ(WriteEtiFrame(parsed->Fct, parsed->Fic, parsed->SubChannels,
                                std::span<std::uint8_t, kEtiFrameSize>(written)),
                  parsed->SubChannels.size());
        const std::size_t eoh = 8 + 4 * parsed->SubChannels.size();
        for (std::size_t b = 0; b < kEtiFrameSize; ++b) {
            if (b < eoh || b >= eoh + 4) {
                ASSERT_EQ(written[b], recorded[b]) << "frame " << i << " byte " << b;
            }
        }
        EXPECT_TRUE(ParseEtiFrame(written));
    }
}

TEST(EtiWriter, LeavesOutWhatDoesNotFit) {
    const std::vector<std::uint8_t> data(800, 0xA5);
    std::vector<TEtiSubChannel> subs;
    for (std::uint8_t id = 0; id < 64; ++id) {
        subs.push_back({id, static_cast<std::uint16_t>(id * 10), 0x22, 100, data});
    }
    const std::vector<std::uint8_t> fic(96, 0);
    std::vector<std::uint8_t> frame(kEtiFrameSize);
    const auto written = WriteEtiFrame(7, fic, subs, std::span<std::uint8_t, kEtiFrameSize>(frame));
    EXPECT_EQ(written, 7u); // 20 + 7 x 4 + 96 + 7 x 800 = 5744; an eighth makes 6548
    const auto parsed = ParseEtiFrame(frame);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->MainStreamCrcOk);
    EXPECT_EQ(parsed->SubChannels.size(), 7u);
    EXPECT_EQ(parsed->Fct, 7);
}
