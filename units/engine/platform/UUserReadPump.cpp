#include "engine/platform/UUserReadPump.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

struct TUserReadPump::TShared {
    TRead Read;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Wanted = false;            // a Read is requested or running
    bool Finished = false;          // a Read returned since its result was last taken
    std::int32_t Result = 0;        // that Read's result when it brought no bytes: 0 or -1
    std::vector<std::uint8_t> Data; // bytes read, not yet taken
    bool Aborted = false;
    bool Exited = false;

    // The pump's thread: runs one Read per request until aborted.
    static void Run(const std::shared_ptr<TShared>& self) {
        std::vector<std::uint8_t> piece(kPiece);
        while (true) {
            {
                std::unique_lock lock(self->Lock);
                self->Changed.wait(lock, [&] { return self->Wanted || self->Aborted; });
                if (self->Aborted) {
                    break;
                }
            }
            std::int32_t got = -1;
            try {
                got = self->Read(piece);
            } catch (...) {
                // A throwing Read counts as a failed one.
            }
            std::lock_guard lock(self->Lock);
            got = std::min<std::int32_t>(got, static_cast<std::int32_t>(piece.size()));
            if (got > 0) {
                self->Data.insert(self->Data.end(), piece.begin(), piece.begin() + got);
            } else {
                self->Result = got < 0 ? -1 : 0;
            }
            self->Finished = true;
            self->Wanted = false;
            self->Changed.notify_all();
        }
        std::lock_guard lock(self->Lock);
        self->Exited = true;
        self->Changed.notify_all();
    }

    // Lock held. Hands out what the last Read brought.
    std::int32_t Take(std::span<std::uint8_t> buffer) {
        if (!Data.empty()) {
            const std::size_t n = std::min(buffer.size(), Data.size());
            std::copy_n(Data.begin(), n, buffer.begin());
            Data.erase(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(n));
            if (Data.empty()) {
                Finished = false;
            }
            return static_cast<std::int32_t>(n);
        }
        Finished = false;
        return Result;
    }
};

TUserReadPump::TUserReadPump(TRead read, std::chrono::milliseconds linger)
    : FShared(std::make_shared<TShared>()), FLinger(linger) {
    FShared->Read = std::move(read);
    FThread = std::thread([shared = FShared] { TShared::Run(shared); });
}

TUserReadPump::~TUserReadPump() {
    Abort();
    bool exited = false;
    {
        std::unique_lock lock(FShared->Lock);
        exited = FShared->Changed.wait_for(lock, FLinger, [&] { return FShared->Exited; });
    }
    // A Read that ignores Close must not hold whoever frees the stream: the thread keeps the
    // shared state alive and ends on its own once that Read returns.
    if (exited) {
        FThread.join();
    } else {
        FThread.detach();
    }
}

std::int32_t TUserReadPump::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    if (buffer.empty()) {
        return 0;
    }
    TShared& shared = *FShared;
    std::unique_lock lock(shared.Lock);
    if (shared.Aborted) {
        return -1;
    }
    if (shared.Finished) {
        return shared.Take(buffer);
    }
    if (!shared.Wanted) {
        shared.Wanted = true;
        shared.Changed.notify_all();
    }
    if (!shared.Changed.wait_for(lock, wait, [&] { return shared.Finished || shared.Aborted; })) {
        return 0; // the Read goes on; its bytes wait for the next call
    }
    if (shared.Aborted) {
        return -1;
    }
    return shared.Take(buffer);
}

void TUserReadPump::Abort() {
    std::lock_guard lock(FShared->Lock);
    FShared->Aborted = true;
    FShared->Changed.notify_all();
}
