#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

// Bounded byte queue between a producer (network thread, push-mode caller) and one decoder.
// One writer and one reader, each on any thread; every method is thread-safe. Abort wakes both
// sides for good.
class TByteFifo {
public:
    explicit TByteFifo(std::size_t capacity) : FCapacity(capacity) {}

    // Writer. Blocks while full; false once aborted. Non-blocking writes grow past the capacity
    // up to kHardLimit and then drop (a pushing tuner thread must never wait on us).
    [[nodiscard]] bool Write(std::span<const std::uint8_t> data, bool block);
    // Reader. Waits up to `wait` for data. >0 bytes read; 0 on time-out; -1 at the end or
    // when aborted.
    [[nodiscard]] std::int32_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);
    // Writer: no more data comes; the reader gets -1 once the queue is empty.
    void SetEof();
    // Any thread: ends every wait now and later.
    void Abort();
    // Any thread: the limit of blocking writes (bytes); a full writer wakes when it grows.
    void SetCapacity(std::size_t capacity);
    [[nodiscard]] std::size_t Size() const;
    [[nodiscard]] std::size_t Capacity() const;
    [[nodiscard]] std::uint64_t TotalWritten() const;

    static constexpr std::size_t kHardLimit = 8 * 1024 * 1024;

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::uint8_t> FRing;
    std::size_t FHead = 0; // index of the oldest byte
    std::size_t FSize = 0;
    std::size_t FCapacity;
    std::uint64_t FTotal = 0;
    bool FEof = false;
    bool FAborted = false;
};
