#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <thread>

// Calls the caller's Read (StreamCreateFileUser) on a thread of its own, so that a Read that
// blocks holds neither the opener nor the decode thread past their waits. Reads are at most
// kPiece bytes; bytes a Read brings after its waiter gave up are kept for the next call.
class TUserReadPump {
public:
    using TRead = std::function<std::int32_t(std::span<std::uint8_t>)>;
    static constexpr std::size_t kPiece = 2048;

    TUserReadPump(TRead read, std::chrono::milliseconds linger);
    // Aborts, then waits up to `linger` for a running Read to return (the caller's Close is
    // meant to end it); past that the thread is let go and ends whenever that Read returns.
    ~TUserReadPump();
    TUserReadPump(const TUserReadPump&) = delete;
    TUserReadPump& operator=(const TUserReadPump&) = delete;

    // Any thread. Waits up to `wait`: >0 bytes, 0 = none yet (time-out, or Read gave 0),
    // -1 = Read failed or the pump was aborted.
    [[nodiscard]] std::int32_t Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait);
    // Any thread: every waiting and later Read returns -1; a running caller's Read goes on.
    void Abort();

private:
    // Owned jointly by the pump and its thread, so a detached thread never outlives it.
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::chrono::milliseconds FLinger;
    std::thread FThread;
};
