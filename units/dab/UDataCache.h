#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>

// Raised when an internal invariant of the cache breaks; the text is fixed.
class EAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Asked to restart the data at another stream position; >= 0 = success (HRESULT sense).
using TOnPositionRequest = std::function<std::int32_t(std::int64_t position)>;

struct TDataBlock {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::int32_t size = 0;
    std::int32_t used = 0;
    std::int64_t start_pos = 0;
    std::int64_t end_pos = 0;
};

// Byte cache between one writer and one reader, addressed by 64-bit stream position, over a
// fixed pool of 20 blocks of 512 KiB allocated at creation. The writer blocks while the pool
// is exhausted, the reader while the data it asks for are not there yet; SetAbort ends every
// wait. All waits run in slices of 10-20 ms.
//
// Threads: one writer thread (the tuner's audio callback) and one reader thread (the audio
// engine's file callback); DumpBlocks/SetAbort from any thread.
class TDataCache {
public:
    static constexpr std::int32_t kMaxBlocks = 20;
    static constexpr std::int32_t kBlockSize = 524288;

    TDataCache();
    ~TDataCache();
    TDataCache(const TDataCache&) = delete;
    TDataCache& operator=(const TDataCache&) = delete;

    // Appends at EndPos; returns size, or -1 after an abort.
    [[nodiscard]] std::int32_t Write(const std::uint8_t* buf, std::int32_t size);
    // Copies size bytes from pos, waiting for them; returns size, or -1 (abort, bad position).
    [[nodiscard]] std::int32_t Read(std::int64_t pos, std::uint8_t* buf, std::int32_t size);
    void DumpBlocks();
    void SetAbort(bool abort);

    void SetOnPositionRequest(TOnPositionRequest handler);
    [[nodiscard]] std::int64_t StartPos() const { return FStartPos.load(); }
    [[nodiscard]] std::int64_t EndPos() const { return FEndPos.load(); }
    [[nodiscard]] std::int32_t FreeBlocks() const;
    [[nodiscard]] std::int32_t UsedBlocks() const;

private:
    enum TEvent : std::uint8_t {
        evCanWrite = 1,
        evCanRead = 2,
        evAbort = 4,
        evWriteAbort = 8,
    };

    void Signal(std::uint8_t events);
    void ResetEvents(std::uint8_t events);
    [[nodiscard]] bool IsSet(std::uint8_t events) const;
    // Waits up to ms for any of events; returns the set ones (0 on time-out).
    std::uint8_t WaitAny(std::uint8_t events, int ms);

    [[nodiscard]] TDataBlock* GetFreeBlock();
    void ReleaseBlock(TDataBlock* block); // FListLock held
    [[nodiscard]] TDataBlock* FindBlock(std::int64_t pos);
    void RecycleOldBlock(std::int64_t pos);
    [[nodiscard]] std::int32_t ReadData(std::uint8_t* buf, std::int32_t size, std::int64_t pos);
    [[nodiscard]] bool CheckPosition(std::int64_t pos);

    mutable std::mutex FEventLock;
    std::condition_variable FEventChanged;
    std::uint8_t FEvents = 0;

    std::mutex FReadLock;
    std::mutex FWriteLock;
    TOnPositionRequest FOnPositionRequest;
    mutable std::mutex FListLock; // FFreeList and FUsedList
    std::deque<TDataBlock*> FFreeList;
    std::list<TDataBlock*> FUsedList; // most recently started block first
    std::atomic<std::int64_t> FStartPos{0};
    std::atomic<std::int64_t> FEndPos{0};
    std::int32_t FMaxBlocks = kMaxBlocks;
    std::int32_t FBlockSize = kBlockSize;
    std::unique_ptr<TDataBlock[]> FBlocks;
};

// A cache with a running read position: the form the DAB start uses, written by the tuner's
// audio thread and read by the audio engine's file callbacks.
class TCarousel {
public:
    TCarousel() = default;
    ~TCarousel();
    TCarousel(const TCarousel&) = delete;
    TCarousel& operator=(const TCarousel&) = delete;

    [[nodiscard]] std::int32_t Write(const std::uint8_t* buf, std::int32_t size);
    [[nodiscard]] std::int32_t Read(std::uint8_t* buf, std::int32_t size);
    void Seek(std::int64_t pos) { FPosition = pos; }
    // Empties the cache and rewinds the reader, so a newly started stream reads its own data
    // from the start.
    void Clear();
    [[nodiscard]] std::int64_t Position() const { return FPosition.load(); }
    [[nodiscard]] TDataCache& Cache() { return FCache; }

private:
    TDataCache FCache;
    std::atomic<std::int64_t> FPosition{0};
};
