#include "rtkdab/UEtiParser.h"

#include <gtest/gtest.h>

#include "support/DabFixture.h"

TEST(EtiParser, ReadsFramingOfRecordingA) {
    const auto bytes = ReadFile(DabFixture(kEnsembleA));
    const auto frame = ParseEtiFrame(std::span(bytes).first(kEtiFrameSize));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Fct, 13);
    EXPECT_EQ(frame->Mid, 1);
    EXPECT_EQ(frame->Fic.size(), 96u);
    ASSERT_EQ(frame->SubChannels.size(), 5u);
    const std::vector<std::pair<int, int>> expected = {
        {5, 288}, {12, 144}, {33, 192}, {63, 96}, {0, 384}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(frame->SubChannels[i].SubChId, expected[i].first);
        EXPECT_EQ(frame->SubChannels[i].Data.size(), static_cast<std::size_t>(expected[i].second));
    }
    EXPECT_EQ(frame->SubChannels[4].StartAddress, 202);
}

TEST(EtiParser, SkipsCorruptAndCutFramesAndResyncs) {
    const auto bytes = ReadFile(DabFixture(kEnsembleB));
    std::vector<std::uint8_t> stream;
    const auto frameAt = [&](std::size_t i) {
        return std::span(bytes).subspan(i * kEtiFrameSize, kEtiFrameSize);
    };
    // Garbage before the first frame, a cut frame, a frame with a flipped MST bit, a frame
    // whose FL points past the end, then good frames.
    stream.insert(stream.end(), 1000, 0x55);
    stream.insert(stream.end(), frameAt(0).begin(), frameAt(0).begin() + 600);
    auto flipped = std::vector<std::uint8_t>(frameAt(1).begin(), frameAt(1).end());
    flipped[500] ^= 0x01;
    stream.insert(stream.end(), flipped.begin(), flipped.end());
    auto badLength = std::vector<std::uint8_t>(frameAt(2).begin(), frameAt(2).end());
    badLength[6] |= 0x07;
    badLength[7] = 0xFF;
    stream.insert(stream.end(), badLength.begin(), badLength.end());
    for (std::size_t i = 3; i < 6; ++i) {
        stream.insert(stream.end(), frameAt(i).begin(), frameAt(i).end());
    }
    stream.insert(stream.end(), frameAt(6).begin(), frameAt(6).begin() + 100); // cut at the end

    TEtiStreamSync sync;
    std::vector<std::uint8_t> fcts;
    // Feed in odd-sized pieces, as a pipe would.
    for (std::size_t pos = 0; pos < stream.size(); pos += 777) {
        const auto n = std::min<std::size_t>(777, stream.size() - pos);
        sync.Push(std::span(stream).subspan(pos, n));
        while (auto frame = sync.Next()) {
            fcts.push_back(frame->Fct);
        }
    }
    EXPECT_EQ(fcts, (std::vector<std::uint8_t>{36, 37, 38}));
    EXPECT_GE(sync.Skipped(), 2u);
    EXPECT_FALSE(ParseEtiFrame(std::span(bytes).first(kEtiFrameSize - 1)));
}
