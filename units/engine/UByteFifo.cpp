/*
 * A byte queue between threads, guarded by one mutex and one condition variable that is notified
 * on every change, so blocked writers and timed readers both re-check. Bytes sit in the ring
 * FRing, starting at FHead and running for FSize bytes. The ring grows on demand, and a
 * non-blocking writer may go past FCapacity up to kHardLimit. Abort makes both sides fail. After
 * SetEof, a reader drains what is left and then gets -1.
 */
#include "engine/UByteFifo.h"

#include <algorithm>

// Returns false on abort or at the hard limit; chunks already queued stay in the queue.
bool TByteFifo::Write(std::span<const std::uint8_t> data, bool block) {
    std::unique_lock lock(FLock);
    std::size_t done = 0;
    while (done < data.size()) {
        if (FAborted) {
            return false;
        }
        // SetCapacity can drop the capacity below FSize, so room is clamped to zero.
        std::size_t room = FCapacity > FSize ? FCapacity - FSize : 0;
        if (room == 0) {
            if (block) {
                FChanged.wait(lock);
                continue;
            }
            if (FSize >= kHardLimit) {
                return false; // the reader is gone or stuck: drop rather than grow without end
            }
            room = std::min(data.size() - done, kHardLimit - FSize);
        }
        const std::size_t n = std::min(room, data.size() - done);
        // The new size is at least FSize + n, double the old ring and max(FCapacity, 4096), capped
        // at max(kHardLimit, FSize + n). For example, ring 4096, FSize 4000 and n 200 gives 8192
        // when kHardLimit is larger.
        if (FRing.size() < FSize + n) {
            // Grow (doubling, so a writer past the capacity does not copy the queue on every
            // write) and unwrap.
            std::vector<std::uint8_t> bigger(std::min(
                std::max({FSize + n, FRing.size() * 2, std::max<std::size_t>(FCapacity, 4096)}),
                std::max(kHardLimit, FSize + n)));
            // Copies the head-to-end part and then the wrapped part, so the data starts at index
            // 0.
            const std::size_t first = std::min(FSize, FRing.size() - FHead);
            std::copy_n(FRing.begin() + static_cast<std::ptrdiff_t>(FHead), first, bigger.begin());
            std::copy_n(FRing.begin(), FSize - first,
                        bigger.begin() + static_cast<std::ptrdiff_t>(first));
            FRing = std::move(bigger);
            FHead = 0;
        }
        for (std::size_t i = 0; i < n; ++i) {
            FRing[(FHead + FSize + i) % FRing.size()] = data[done + i];
        }
        FSize += n;
        FTotal += n;
        done += n;
        FChanged.notify_all();
    }
    return true;
}

std::int32_t TByteFifo::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    std::unique_lock lock(FLock);
    // Returns 0 on time-out.
    if (!FChanged.wait_for(lock, wait, [&] { return FAborted || FSize > 0 || FEof; })) {
        return 0;
    }
    // After Abort the result is -1 even if bytes remain; at EOF with nothing left it is -1.
    if (FAborted || FSize == 0) {
        return FSize == 0 && !FAborted && !FEof ? 0 : -1;
    }
    const std::size_t n = std::min(buffer.size(), FSize);
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = FRing[(FHead + i) % FRing.size()];
    }
    FHead = (FHead + n) % FRing.size();
    FSize -= n;
    // Wakes writers blocked for room.
    FChanged.notify_all();
    return static_cast<std::int32_t>(n);
}

void TByteFifo::SetEof() {
    std::lock_guard lock(FLock);
    FEof = true;
    FChanged.notify_all();
}

void TByteFifo::Abort() {
    std::lock_guard lock(FLock);
    FAborted = true;
    FChanged.notify_all();
}

void TByteFifo::SetCapacity(std::size_t capacity) {
    std::lock_guard lock(FLock);
    FCapacity = capacity;
    FChanged.notify_all();
}

std::size_t TByteFifo::Size() const {
    std::lock_guard lock(FLock);
    return FSize;
}

std::size_t TByteFifo::Capacity() const {
    std::lock_guard lock(FLock);
    return FCapacity;
}

// Counts every byte ever accepted; Read does not reduce it.
std::uint64_t TByteFifo::TotalWritten() const {
    std::lock_guard lock(FLock);
    return FTotal;
}
