#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Cancellation shared by every blocking FFmpeg call of one channel. Aborted is set once, from
// any thread (the channel's Abort); the deadline is armed and disarmed by the thread that is
// about to block (opener, network or decode thread), one operation at a time.
class TInterrupt {
public:
    // Starts the time-out of the next blocking operation.
    void Arm(std::chrono::milliseconds timeout);
    void Disarm() { FDeadlineMs = 0; }
    void Abort() { FAborted = true; }
    [[nodiscard]] bool Aborted() const { return FAborted.load(); }
    // True once aborted or when the armed deadline has passed.
    [[nodiscard]] bool Interrupted() const;
    // FFmpeg's AVIOInterruptCB: `self` is a TInterrupt; non-zero stops the blocking call.
    static int Callback(void* self);

private:
    std::atomic<bool> FAborted{false};
    std::atomic<std::int64_t> FDeadlineMs{0}; // NowMs() clock; 0 = none
};
