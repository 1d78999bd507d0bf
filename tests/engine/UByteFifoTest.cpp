#include "engine/UByteFifo.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> Sequence(std::size_t size, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<std::uint8_t> ReadExactly(TByteFifo& fifo, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    const std::int32_t got = fifo.Read(out, 0ms);
    out.resize(static_cast<std::size_t>(std::max(got, 0)));
    return out;
}

TEST(ByteFifo, KeepsOrderAcrossWrapAround) {
    TByteFifo fifo(4096);
    std::uint8_t next = 0;
    std::uint8_t expected = 0;
    // Odd sizes move the head around the ring many times.
    for (int round = 0; round < 50; ++round) {
        const auto data = Sequence(1500, next);
        next = static_cast<std::uint8_t>(next + data.size());
        ASSERT_TRUE(fifo.Write(data, false));
        const auto got = ReadExactly(fifo, 1500);
        ASSERT_EQ(got.size(), 1500U);
        for (const std::uint8_t byte : got) {
            ASSERT_EQ(byte, expected++);
        }
    }
    EXPECT_EQ(fifo.TotalWritten(), 50U * 1500U);
    EXPECT_EQ(fifo.Size(), 0U);
}

TEST(ByteFifo, ReadReturnsWhatIsThereUpToTheBuffer) {
    TByteFifo fifo(4096);
    ASSERT_TRUE(fifo.Write(Sequence(10), false));
    std::vector<std::uint8_t> small(4);
    EXPECT_EQ(fifo.Read(small, 0ms), 4);
    EXPECT_EQ(small, Sequence(4));
    std::vector<std::uint8_t> big(100);
    EXPECT_EQ(fifo.Read(big, 0ms), 6);
    EXPECT_EQ(fifo.Read(big, 0ms), 0) << "empty and not ended: a time-out";
}

TEST(ByteFifo, NonBlockingWritesGrowToTheHardLimitThenDrop) {
    TByteFifo fifo(1024);
    const std::vector<std::uint8_t> block(1024 * 1024, 0x5A);
    for (std::size_t i = 0; i < TByteFifo::kHardLimit / block.size(); ++i) {
        ASSERT_TRUE(fifo.Write(block, false)) << "block " << i;
    }
    EXPECT_EQ(fifo.Size(), TByteFifo::kHardLimit);
    EXPECT_FALSE(fifo.Write(std::vector<std::uint8_t>(1, 1), false));
    EXPECT_EQ(fifo.Size(), TByteFifo::kHardLimit);
    EXPECT_EQ(fifo.Capacity(), 1024U) << "growth does not change the blocking limit";
}

TEST(ByteFifo, NonBlockingWritePartlyFillsUpToTheHardLimit) {
    TByteFifo fifo(16);
    ASSERT_TRUE(fifo.Write(std::vector<std::uint8_t>(TByteFifo::kHardLimit - 10, 1), false));
    EXPECT_FALSE(fifo.Write(std::vector<std::uint8_t>(100, 2), false))
        << "the part that fits is kept and the drop of the rest is reported";
    EXPECT_EQ(fifo.Size(), TByteFifo::kHardLimit);
}

TEST(ByteFifo, BlockingWriteWaitsForRoomAndRaisedCapacity) {
    TByteFifo fifo(8);
    ASSERT_TRUE(fifo.Write(Sequence(8), true));
    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_TRUE(fifo.Write(Sequence(8, 8), true));
        written = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(written) << "the writer waits while full";
    std::vector<std::uint8_t> part(3);
    EXPECT_EQ(fifo.Read(part, 1s), 3);
    fifo.SetCapacity(64); // the rest fits only with the raised capacity
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(fifo.Size(), 13U);
    std::vector<std::uint8_t> rest(64);
    ASSERT_EQ(fifo.Read(rest, 0ms), 13);
    rest.resize(13);
    EXPECT_EQ(rest, Sequence(13, 3));
}

TEST(ByteFifo, EndIsReportedOnlyAfterTheLastByte) {
    TByteFifo fifo(64);
    ASSERT_TRUE(fifo.Write(Sequence(5), false));
    fifo.SetEof();
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(fifo.Read(buffer, 1s), 5);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fifo.Read(buffer, 5s), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the end does not wait";
}

TEST(ByteFifo, AbortWakesAWaitingReaderAndWriterForGood) {
    TByteFifo fifo(4);
    ASSERT_TRUE(fifo.Write(Sequence(4), true));
    std::int32_t readResult = 0;
    bool writeResult = true;
    TByteFifo empty(4);
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(4);
        readResult = empty.Read(buffer, 30s);
    });
    std::thread writer([&] { writeResult = fifo.Write(Sequence(4), true); });
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    empty.Abort();
    fifo.Abort();
    reader.join();
    writer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(readResult, -1);
    EXPECT_FALSE(writeResult);
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(fifo.Read(buffer, 0ms), -1) << "queued bytes are not handed out after an abort";
    EXPECT_FALSE(fifo.Write(Sequence(1), false));
}

} // namespace
