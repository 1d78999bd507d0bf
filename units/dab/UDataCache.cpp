/*
 * Implements a byte cache over a fixed pool of blocks shared by one writer and one reader, plus
 * TCarousel, a read cursor over it. Write appends at FEndPos, taking blocks from FFreeList and
 * pushing them to the front of FUsedList. Read first waits for the writer to reach the end of the
 * requested range, then ReadData copies from whichever used block covers each position. Bits in
 * FEvents, guarded by FEventLock and announced through FEventChanged, wake the waiting side.
 * FListLock guards both lists and, when both are held, is taken before FEventLock. A read outside
 * the cached window asks FOnPositionRequest to restart the stream there.
 */
#include "dab/UDataCache.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kEFail = static_cast<std::int32_t>(0x80004005u);
// Size of the scratch pieces Read pulls ahead with; the bytes read into them are discarded.
constexpr std::int32_t kReadAheadPiece = 8192;

} // namespace

TDataCache::TDataCache() : FBlocks(std::make_unique<TDataBlock[]>(kMaxBlocks)) {
    for (std::int32_t i = 0; i < FMaxBlocks; ++i) {
        auto& block = FBlocks[static_cast<std::size_t>(i)];
        // Not zeroed: readers only see bytes a writer put there, and untouched pages of the
        // 10 MB are then never faulted in (most stations fill a fraction of it).
        block.buffer =
            std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(FBlockSize));
        block.size = FBlockSize;
        FFreeList.push_back(&block);
    }
    // evCanWrite mirrors a non-empty free list; GetFreeBlock clears it when the last block is
    // taken and ReleaseBlock sets it again.
    Signal(evCanWrite);
}

TDataCache::~TDataCache() {
    // Set first so a reader or writer waiting in WaitAny wakes within one slice and leaves,
    // letting the locks below be taken.
    SetAbort(true);
    // Wait for a reader or writer still inside to leave before the blocks go.
    std::scoped_lock lock(FReadLock, FWriteLock);
    DumpBlocks();
}

void TDataCache::Signal(std::uint8_t events) {
    {
        std::lock_guard lock(FEventLock);
        FEvents |= events;
    }
    FEventChanged.notify_all();
}

void TDataCache::ResetEvents(std::uint8_t events) {
    std::lock_guard lock(FEventLock);
    FEvents &= static_cast<std::uint8_t>(~events);
}

bool TDataCache::IsSet(std::uint8_t events) const {
    std::lock_guard lock(FEventLock);
    return (FEvents & events) != 0;
}

std::uint8_t TDataCache::WaitAny(std::uint8_t events, int ms) {
    std::unique_lock lock(FEventLock);
    FEventChanged.wait_for(lock, std::chrono::milliseconds(ms),
                           [&] { return (FEvents & events) != 0; });
    return FEvents & events;
}

void TDataCache::SetAbort(bool abort) {
    if (abort) {
        Signal(evAbort);
    } else {
        ResetEvents(evAbort);
    }
}

void TDataCache::SetOnPositionRequest(TOnPositionRequest handler) {
    // Swapped under FReadLock so the handler cannot change while ReadData's CheckPosition is
    // calling it.
    std::lock_guard lock(FReadLock);
    FOnPositionRequest = std::move(handler);
}

std::int32_t TDataCache::FreeBlocks() const {
    std::lock_guard lock(FListLock);
    return static_cast<std::int32_t>(FFreeList.size());
}

std::int32_t TDataCache::UsedBlocks() const {
    std::lock_guard lock(FListLock);
    return static_cast<std::int32_t>(FUsedList.size());
}

// Pops the oldest free block, clearing evCanWrite when it was the last one. Otherwise it waits in
// 20 ms slices for ReleaseBlock's signal and returns nullptr once evAbort or evWriteAbort is set,
// which Write turns into -1.
TDataBlock* TDataCache::GetFreeBlock() {
    for (;;) {
        {
            std::lock_guard lock(FListLock);
            if (!FFreeList.empty()) {
                auto* block = FFreeList.front();
                FFreeList.pop_front();
                block->used = 0;
                if (FFreeList.empty()) {
                    ResetEvents(evCanWrite);
                }
                return block;
            }
        }
        ResetEvents(evCanWrite);
        // Re-check after the reset: a block released in between must not be missed.
        {
            std::lock_guard lock(FListLock);
            if (!FFreeList.empty()) {
                continue;
            }
        }
        if (WaitAny(evCanWrite | evAbort | evWriteAbort, 20) & (evAbort | evWriteAbort)) {
            return nullptr;
        }
    }
}

// Clears the block's counts and positions and appends it to the free list; Signal takes FEventLock
// inside FListLock, the order every caller here keeps.
void TDataCache::ReleaseBlock(TDataBlock* block) {
    block->used = 0;
    block->start_pos = 0;
    block->end_pos = 0;
    FFreeList.push_back(block);
    Signal(evCanWrite);
}

// A position equal to end_pos also matches, so the writer finds the partly filled block to append
// to. Because the list is newest first, at a boundary shared with an older full block the newer
// block wins.
TDataBlock* TDataCache::FindBlock(std::int64_t pos) {
    // Positions below FStartPos belong to released blocks and are rejected before the lock is
    // taken.
    if (pos < FStartPos) {
        return nullptr;
    }
    std::lock_guard lock(FListLock);
    for (auto* block : FUsedList) {
        if (block->start_pos <= pos && pos <= block->end_pos) {
            return block;
        }
    }
    return nullptr;
}

// Releases at most one used block: the first, in newest-first order, whose end lies a full block
// size or more behind pos. FStartPos moves to that block's end. Example with 524288-byte blocks:
// pos 1100000 and a block ending at 524288 give 1048576 <= 1100000, so that block goes and
// FStartPos becomes 524288.
void TDataCache::RecycleOldBlock(std::int64_t pos) {
    std::lock_guard lock(FListLock);
    for (auto it = FUsedList.begin(); it != FUsedList.end(); ++it) {
        if ((*it)->end_pos + FBlockSize <= pos) {
            auto* block = *it;
            FUsedList.erase(it);
            FStartPos = block->end_pos;
            ReleaseBlock(block);
            return;
        }
    }
}

// Returns every used block and rewinds both ends to 0; clearing evCanRead makes a reader wait for
// new data.
void TDataCache::DumpBlocks() {
    std::lock_guard lock(FListLock);
    while (!FUsedList.empty()) {
        auto* block = FUsedList.front();
        FUsedList.pop_front();
        ReleaseBlock(block);
    }
    FStartPos = 0;
    FEndPos = 0;
    ResetEvents(evCanRead);
    Signal(evCanWrite);
}

// Fills the current block and starts new ones as needed, signalling evCanRead after each piece so
// the reader can copy while the rest is still being written. Example: a block with 524000 of
// 524288 bytes used takes 288 bytes of a 1000-byte write. On the next pass FindBlock returns that
// block, now full, so it is set aside and the other 712 bytes go to a fresh block starting at the
// new end.
std::int32_t TDataCache::Write(const std::uint8_t* buf, std::int32_t size) {
    // This check also refuses writes while CheckPosition is repositioning, because evWriteAbort
    // stays set for that time.
    if (IsSet(evAbort | evWriteAbort)) {
        return -1;
    }
    if (buf == nullptr || size <= 0) {
        return 0;
    }
    std::lock_guard writeLock(FWriteLock);
    std::int64_t p = FEndPos;
    std::int32_t remaining = size;
    while (remaining > 0) {
        auto* block = FindBlock(p);
        if (block != nullptr && block->used == block->size) {
            block = nullptr;
        }
        if (block == nullptr) {
            block = GetFreeBlock();
            if (block == nullptr) {
                return -1;
            }
            // The new block's start and end both equal p, so it is empty yet FindBlock still
            // matches it. It goes to the front of the list to keep the newest-first order.
            std::lock_guard lock(FListLock);
            block->start_pos = p;
            block->end_pos = p;
            FUsedList.push_front(block);
        }
        const std::int32_t n = std::min(remaining, block->size - block->used);
        if (n <= 0) {
            throw EAssertionFailed("Assertion fehlgeschlagen (units/UDataCache)");
        }
        std::memcpy(block->buffer.get() + block->used, buf + (size - remaining),
                    static_cast<std::size_t>(n));
        {
            // The counts change under FListLock after the copy, so ReadData, which scans under the
            // same lock, never sees bytes counted before they are written.
            std::lock_guard lock(FListLock);
            block->used += n;
            block->end_pos += n;
        }
        p += n;
        FEndPos = p;
        remaining -= n;
        Signal(evCanRead);
    }
    return size;
}

// Accepts positions from FStartPos up to one block beyond the write end; anything else is a jump
// the writer will not reach soon. evWriteAbort makes a writer waiting in GetFreeBlock give up and
// release FWriteLock, which DumpBlocks then needs. If the handler accepts (result >= 0), the cache
// empties and both ends move to pos so the restarted data land there. The result is false without
// a handler or when it refuses.
bool TDataCache::CheckPosition(std::int64_t pos) {
    if (pos >= FStartPos && pos < FEndPos + FBlockSize) {
        return true;
    }
    Signal(evWriteAbort);
    bool accepted = false;
    if (FOnPositionRequest && FOnPositionRequest(pos) >= 0) {
        std::lock_guard writeLock(FWriteLock);
        DumpBlocks();
        FStartPos = pos;
        FEndPos = pos;
        accepted = true;
    }
    ResetEvents(evWriteAbort);
    return accepted;
}

// Copies in pieces, each ending at the end of the block that holds pos. When nothing is there yet,
// it waits 10 ms with FReadLock released and repeats the position check. After the loop it lets
// the writer reuse one block lying far enough behind the new position.
std::int32_t TDataCache::ReadData(std::uint8_t* buf, std::int32_t size, std::int64_t pos) {
    std::unique_lock readLock(FReadLock);
    std::int32_t done = 0;
    std::int32_t result = 0;
    while (done < size) {
        if (IsSet(evAbort) || !CheckPosition(pos)) {
            result = -1;
            break;
        }
        bool copied = false;
        if (FEndPos > pos) {
            std::lock_guard lock(FListLock);
            if (pos >= FStartPos) {
                for (auto* block : FUsedList) {
                    if (block->start_pos <= pos && pos < block->end_pos) {
                        const auto n = static_cast<std::int32_t>(
                            std::min<std::int64_t>(size - done, block->end_pos - pos));
                        std::memcpy(buf + done, block->buffer.get() + (pos - block->start_pos),
                                    static_cast<std::size_t>(n));
                        pos += n;
                        done += n;
                        copied = true;
                        break;
                    }
                }
            }
        }
        if (copied) {
            continue;
        }
        ResetEvents(evCanRead);
        {
            // Every block lies behind the reader: give the newest back so the writer goes on.
            std::lock_guard lock(FListLock);
            if (FFreeList.empty() && !FUsedList.empty()) {
                auto* block = FUsedList.front();
                FUsedList.pop_front();
                FStartPos = block->end_pos;
                ReleaseBlock(block);
            }
        }
        // Released during the wait so SetOnPositionRequest and the destructor are not held up.
        readLock.unlock();
        WaitAny(evCanRead | evAbort, 10);
        readLock.lock();
    }
    RecycleOldBlock(pos);
    return result < 0 ? -1 : done;
}

// When the range ends inside the window or up to three blocks past the write end, Read first pulls
// the bytes from FEndPos to the range end into scratch. Each start point stays inside the window
// CheckPosition accepts. Example: FEndPos 1000, pos 0 and size 4000 give e 4000 and one 3000-byte
// piece, which waits until the writer reaches 4000; the final ReadData then copies straight from
// the blocks. Farther ranges skip this step, so the position check may ask for a restart.
std::int32_t TDataCache::Read(std::int64_t pos, std::uint8_t* buf, std::int32_t size) {
    if (buf == nullptr || size <= 0) {
        return 0;
    }
    const std::int64_t e = pos + size;
    if (FStartPos <= e && e < FEndPos + 3LL * FBlockSize) {
        std::vector<std::uint8_t> scratch(kReadAheadPiece);
        std::int64_t from = FEndPos;
        while (from < e) {
            const auto piece =
                static_cast<std::int32_t>(std::min<std::int64_t>(kReadAheadPiece, e - from));
            const auto n = ReadData(scratch.data(), piece, from);
            if (n <= 0) {
                break;
            }
            from += n;
        }
    }
    return ReadData(buf, size, pos);
}

// Sets the abort before FCache is destroyed, so a reader or writer still waiting leaves with -1.
TCarousel::~TCarousel() {
    FCache.SetAbort(true);
}

std::int32_t TCarousel::Write(const std::uint8_t* buf, std::int32_t size) {
    return FCache.Write(buf, size);
}

// The position advances only by the bytes actually read; -1 leaves it unchanged.
std::int32_t TCarousel::Read(std::uint8_t* buf, std::int32_t size) {
    const auto n = FCache.Read(FPosition, buf, size);
    if (n >= 0) {
        FPosition += n;
    }
    return n;
}

void TCarousel::Clear() {
    FCache.DumpBlocks();
    FPosition = 0;
}
