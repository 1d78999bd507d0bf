/*
 * Tests the block cache and its carousel wrapper, often from more than one thread. Writes fill
 * fixed-size blocks taken from a shared pool. The cache reads from an absolute position and the
 * carousel from its own read position, and either may block until a writer supplies the bytes;
 * abort and dump release that state. Tests start readers and writers with std::async, so a blocked
 * call can be seen with wait_for before the other side acts. Pattern derives each byte from its
 * absolute position, so any slice read back can be compared with the slice written there.
 */
#include "dab/UDataCache.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Byte i is (offset + i) * 7 + 3 cut to 8 bits, so Pattern(40, 60) continues Pattern(60) exactly:
// its first byte is 60 * 7 + 3 = 423, stored as 167, the same as byte 60 of Pattern(100).
std::vector<std::uint8_t> Pattern(std::size_t size, std::size_t offset = 0) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<std::uint8_t>((offset + i) * 7 + 3);
    }
    return data;
}

} // namespace

TEST(DataCache, WritingTwoAndAHalfBlocksFillsThreeBlocks) {
    TDataCache cache;
    // Two and a half blocks: the third block is only half full, yet it counts as used.
    const auto data = Pattern(TDataCache::kBlockSize * 5 / 2);
    EXPECT_EQ(cache.Write(data.data(), static_cast<std::int32_t>(data.size())),
              static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(cache.EndPos(), static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(cache.UsedBlocks(), 3);
    std::vector<std::uint8_t> back(1000);
    // Reads 500 bytes from the end of block 0 and 500 from the start of block 1, so Read must go
    // on into the next block; comparing with Pattern at the same offset proves the bytes come from
    // their absolute positions.
    const std::int64_t pos = TDataCache::kBlockSize - 500; // across a block boundary
    EXPECT_EQ(cache.Read(pos, back.data(), 1000), 1000);
    EXPECT_EQ(back, Pattern(1000, static_cast<std::size_t>(pos)));
    // DumpBlocks empties the cache: both positions return to 0 and every block goes back to the
    // free pool.
    cache.DumpBlocks();
    EXPECT_EQ(cache.StartPos(), 0);
    EXPECT_EQ(cache.EndPos(), 0);
    EXPECT_EQ(cache.FreeBlocks(), TDataCache::kMaxBlocks);
}

TEST(DataCache, ReadBlocksUntilTheDataArrive) {
    TCarousel carousel;
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> buf(100);
        return std::make_pair(carousel.Read(buf.data(), 100), buf);
    });
    // Gives the reader time to reach Read and block before any data exists.
    std::this_thread::sleep_for(30ms);
    const auto data = Pattern(60);
    ASSERT_EQ(carousel.Write(data.data(), 60), 60);
    // 60 of the 100 requested bytes are in, yet the read has not returned: Read waits for the full
    // count rather than returning part of it.
    EXPECT_EQ(reader.wait_for(30ms), std::future_status::timeout);
    const auto more = Pattern(40, 60);
    ASSERT_EQ(carousel.Write(more.data(), 40), 40);
    const auto [n, buf] = reader.get();
    EXPECT_EQ(n, 100);
    EXPECT_EQ(buf, Pattern(100));
    // The carousel's position advances by the bytes read, here all 100.
    EXPECT_EQ(carousel.Position(), 100);
}

TEST(DataCache, FullPoolWithWaitingReaderGivesTheNewestBlockBack) {
    TDataCache cache;
    const auto block = Pattern(TDataCache::kBlockSize);
    // Fills every block of the pool, so the next write has nowhere to go.
    for (int i = 0; i < TDataCache::kMaxBlocks; ++i) {
        ASSERT_EQ(cache.Write(block.data(), TDataCache::kBlockSize), TDataCache::kBlockSize);
    }
    EXPECT_EQ(cache.FreeBlocks(), 0);
    const auto end = cache.EndPos();
    // Reads at exactly EndPos, where there is no data yet, so the reader waits; the ten bytes it
    // gets are the ones the writer below appends.
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> buf(10);
        return cache.Read(end, buf.data(), 10);
    });
    // The writer must not stay blocked for long: the reader frees a block.
    auto writer = std::async(std::launch::async, [&] { return cache.Write(block.data(), 10); });
    ASSERT_EQ(writer.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(writer.get(), 10);
    EXPECT_EQ(reader.get(), 10);
}

TEST(DataCache, OutOfWindowReadFailsAndAbortReleasesWaiters) {
    TDataCache cache;
    std::vector<std::uint8_t> buf(10);
    // Without a position-request callback, a read five blocks past an empty cache fails at once
    // with -1 instead of waiting.
    EXPECT_EQ(cache.Read(5LL * TDataCache::kBlockSize, buf.data(), 10), -1);

    std::atomic<std::int64_t> requested{-1};
    // With a callback set, the same out-of-window read hands the wanted position to it and then
    // waits instead of failing; this callback only records the position and returns 0.
    cache.SetOnPositionRequest([&](std::int64_t pos) {
        requested = pos;
        return 0;
    });
    const auto data = Pattern(10);
    auto reader = std::async(std::launch::async, [&] {
        return cache.Read(5LL * TDataCache::kBlockSize, buf.data(), 10);
    });
    // Polls up to 500 times at 2 ms, about one second in all, for the reader thread to call the
    // callback.
    for (int i = 0; i < 500 && requested == -1; ++i) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(requested, 5LL * TDataCache::kBlockSize);
    // The window now starts at the requested position, so the next write lands there and completes
    // the waiting read.
    EXPECT_EQ(cache.StartPos(), 5LL * TDataCache::kBlockSize);
    ASSERT_EQ(cache.Write(data.data(), 10), 10);
    EXPECT_EQ(reader.get(), 10);
    EXPECT_EQ(buf, data);

    // A writer blocked for a free block (no reader to give one back) and a reader waiting
    // for data in another cache both end with -1 on abort.
    TDataCache full;
    const auto block = Pattern(TDataCache::kBlockSize);
    for (int i = 0; i < TDataCache::kMaxBlocks; ++i) {
        ASSERT_EQ(full.Write(block.data(), TDataCache::kBlockSize), TDataCache::kBlockSize);
    }
    auto blockedWriter =
        std::async(std::launch::async, [&] { return full.Write(block.data(), 10); });
    TDataCache empty;
    auto blockedReader =
        std::async(std::launch::async, [&] { return empty.Read(0, buf.data(), 10); });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(blockedWriter.wait_for(0ms), std::future_status::timeout);
    EXPECT_EQ(blockedReader.wait_for(0ms), std::future_status::timeout);
    full.SetAbort(true);
    empty.SetAbort(true);
    ASSERT_EQ(blockedWriter.wait_for(200ms), std::future_status::ready);
    ASSERT_EQ(blockedReader.wait_for(200ms), std::future_status::ready);
    EXPECT_EQ(blockedWriter.get(), -1);
    EXPECT_EQ(blockedReader.get(), -1);
    // Abort stays set: even a one-byte write now fails at once with -1.
    EXPECT_EQ(full.Write(block.data(), 1), -1);
}

TEST(DataCache, CarouselClearRewindsForTheNextStream) {
    TCarousel carousel;
    const auto first = Pattern(50);
    ASSERT_EQ(carousel.Write(first.data(), 50), 50);
    std::vector<std::uint8_t> buf(50);
    ASSERT_EQ(carousel.Read(buf.data(), 50), 50);
    // Clear drops the first stream and rewinds the read position, so the next read returns the
    // second stream from its first byte; Pattern(20, 1000) differs from the first stream, so stale
    // bytes would show.
    carousel.Clear();
    const auto second = Pattern(20, 1000);
    ASSERT_EQ(carousel.Write(second.data(), 20), 20);
    buf.resize(20);
    ASSERT_EQ(carousel.Read(buf.data(), 20), 20);
    EXPECT_EQ(buf, second);
}
