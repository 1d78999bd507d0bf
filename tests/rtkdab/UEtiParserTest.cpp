#include "rtkdab/UEtiParser.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <span>
#include <vector>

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

namespace {

// Appends by resize and copy: GCC 12 at -O3 reports a false -Warray-bounds in the
// reallocation path of a range insert into a vector that grows in a loop.
void Append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> from) {
    const auto at = to.size();
    to.resize(at + from.size());
    std::copy(from.begin(), from.end(), to.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

TEST(EtiParser, SkipsCorruptAndCutFramesAndResyncs) {
    const auto bytes = ReadFile(DabFixture(kEnsembleB));
    std::vector<std::uint8_t> stream;
    const auto frameAt = [&](std::size_t i) {
        return std::span(bytes).subspan(i * kEtiFrameSize, kEtiFrameSize);
    };
    // Garbage before the first frame, a cut frame, a frame with a flipped MST bit, a frame
    // whose FL points past the end, then good frames.
    stream.assign(1000, 0x55);
    Append(stream, frameAt(0).first(600));
    auto flipped = std::vector<std::uint8_t>(frameAt(1).begin(), frameAt(1).end());
    flipped[500] ^= 0x01;
    Append(stream, flipped);
    auto badLength = std::vector<std::uint8_t>(frameAt(2).begin(), frameAt(2).end());
    badLength[6] |= 0x07;
    badLength[7] = 0xFF;
    Append(stream, badLength);
    for (std::size_t i = 3; i < 6; ++i) {
        Append(stream, frameAt(i));
    }
    Append(stream, frameAt(6).first(100)); // cut at the end

    TEtiStreamSync sync;
    std::vector<std::uint8_t> fcts;
    std::vector<bool> crcOk;
    // Feed in odd-sized pieces, as a pipe would.
    for (std::size_t pos = 0; pos < stream.size(); pos += 777) {
        const auto n = std::min<std::size_t>(777, stream.size() - pos);
        sync.Push(std::span(stream).subspan(pos, n));
        while (auto frame = sync.Next()) {
            fcts.push_back(frame->Fct);
            crcOk.push_back(frame->MainStreamCrcOk);
        }
    }
    EXPECT_EQ(crcOk, (std::vector<bool>{false, true, true, true}));
    // The frame with a flipped main-stream bit is handed on (its sub-channels may still be
    // corrected); the cut one and the one with a bad length are not.
    EXPECT_EQ(fcts, (std::vector<std::uint8_t>{34, 36, 37, 38}));
    EXPECT_GE(sync.Skipped(), 2u);
    EXPECT_FALSE(ParseEtiFrame(std::span(bytes).first(kEtiFrameSize - 1)));
}
