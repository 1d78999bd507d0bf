#include "rtkdab/USubChannel.h"

#include <gtest/gtest.h>
#include <vector>

#include "support/DabFixture.h"

namespace {

// The five logical frames of one super frame of a 32 kbit/s sub-channel as the ETI carries
// them (RS parity included), taken from recording A.
std::vector<std::vector<std::uint8_t>> LogicalFrames(std::uint8_t subChId, std::size_t first,
                                                     std::size_t count) {
    std::vector<std::vector<std::uint8_t>> frames;
    ForEachEtiFrame(DabFixture(kEnsembleA), [&](const TEtiFrame& frame, std::size_t index) {
        if (index < first || index >= first + count) {
            return;
        }
        for (const auto& sub : frame.SubChannels) {
            if (sub.SubChId == subChId) {
                frames.emplace_back(sub.Data.begin(), sub.Data.end());
            }
        }
    });
    return frames;
}

} // namespace

TEST(SuperframeAssembler, ReedSolomonCorrectsUpToFiveBytesPerCodeWord) {
    const auto clean = SubChannelUnits(DabFixture(kEnsembleA), 63, true).at(1).Data;
    struct TCase {
        const char* Name;
        int Errors; // bytes changed in code word 0 (firecode bytes included)
        bool Delivered;
    };
    for (const auto& c : {TCase{"one", 1, true}, TCase{"five", 5, true}, TCase{"six", 6, false}}) {
        SCOPED_TRACE(c.Name);
        auto frames = LogicalFrames(63, 5, 5); // second super frame: frames 5..9
        ASSERT_EQ(frames.size(), 5u);
        const std::size_t s = 4; // 32 kbit/s
        // Byte j of code word 0 lies at offset s * j of the 480-byte block.
        for (int e = 0; e < c.Errors; ++e) {
            const std::size_t offset = s * static_cast<std::size_t>(e * 7);
            frames[offset / 96][offset % 96] ^= 0xA5;
        }
        TSuperframeAssembler assembler(96);
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& f : frames) {
            assembler.Push(
                f, [&](std::span<const std::uint8_t> u) { out.emplace_back(u.begin(), u.end()); });
        }
        if (c.Delivered) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0], clean);
            EXPECT_EQ(assembler.CorrectedBytes(), static_cast<std::uint64_t>(c.Errors));
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(SuperframeAssembler, SyncComesFromTheFirecodeNotTheFramePosition) {
    // Start two frames into a super frame: the first delivery waits for the next boundary.
    const auto frames = LogicalFrames(63, 2, 13);
    TSuperframeAssembler assembler(96);
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& f : frames) {
        assembler.Push(
            f, [&](std::span<const std::uint8_t> u) { out.emplace_back(u.begin(), u.end()); });
    }
    const auto units = SubChannelUnits(DabFixture(kEnsembleA), 63, true);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], units[1].Data);
    EXPECT_EQ(out[1], units[2].Data);
}
