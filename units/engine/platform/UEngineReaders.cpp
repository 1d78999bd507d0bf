/*
 * Builds the three byte readers as closures. The pump reader polls the caller's Read in 50 ms
 * slices until it gets bytes, an error, an abort or its time-out. The user-stream reader serves
 * the sniffed head first, then the pump reader, or the fifo once a push stream has finished
 * creating. The net reader drains the network fifo. Each captures `interrupt` by reference and
 * checks Aborted between waits.
 */
#include "engine/platform/UEngineReaders.h"

#include <algorithm>
#include <span>
#include <thread>

TByteReader MakePumpReader(std::shared_ptr<TUserReadPump> pump, const TInterrupt& interrupt,
                           std::chrono::milliseconds timeout) {
    return [pump = std::move(pump), &interrupt, timeout](std::span<std::uint8_t> buffer) {
        // The deadline is set on each call, so every read gets the full time-out afresh.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!interrupt.Aborted()) {
            const std::int32_t got = pump->Read(buffer, std::chrono::milliseconds(50));
            if (got != 0) {
                return got;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // A read that gets no bytes for the whole time-out reports the end, not an error.
                return std::int32_t{0};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // nothing there yet
        }
        return std::int32_t{-1};
    };
}

TByteReader MakeUserStreamReader(TByteReader pumpReader,
                                 std::shared_ptr<std::vector<std::uint8_t>> head,
                                 std::shared_ptr<const std::atomic<bool>> creating, bool push,
                                 std::shared_ptr<TByteFifo> fifo, const TInterrupt& interrupt) {
    return
        [pumpReader = std::move(pumpReader), head = std::move(head), creating = std::move(creating),
         push, fifo = std::move(fifo), &interrupt](std::span<std::uint8_t> buffer) -> std::int32_t {
            if (!head->empty()) {
                const std::size_t n = std::min(buffer.size(), head->size());
                std::copy_n(head->begin(), n, buffer.begin());
                head->erase(head->begin(), head->begin() + static_cast<std::ptrdiff_t>(n));
                return static_cast<std::int32_t>(n);
            }
            // Checked on every call, so a push stream moves over to the fifo as soon as creation
            // finishes.
            if (*creating || !push) {
                return pumpReader(buffer);
            }
            while (!interrupt.Aborted()) {
                const std::int32_t got = fifo->Read(buffer, std::chrono::milliseconds(100));
                if (got != 0) {
                    return got;
                }
            }
            return -1;
        };
}

TByteReader MakeNetFifoReader(std::shared_ptr<TByteFifo> fifo, const TInterrupt& interrupt,
                              std::shared_ptr<const std::atomic<bool>> creating,
                              std::chrono::milliseconds timeout) {
    return [fifo = std::move(fifo), &interrupt, creating = std::move(creating),
            timeout](std::span<std::uint8_t> buffer) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!interrupt.Aborted()) {
            const std::int32_t count = fifo->Read(buffer, std::chrono::milliseconds(100));
            if (count != 0) {
                // A negative fifo result, its end or its abort, is reported as the end of the
                // stream (0).
                return count < 0 ? std::int32_t{0} : count;
            }
            // Silence fails the read only while creating; afterwards the loop waits in 100 ms
            // slices until data, the end or an abort.
            if (*creating && std::chrono::steady_clock::now() > deadline) {
                return std::int32_t{-1};
            }
        }
        return std::int32_t{-1};
    };
}
