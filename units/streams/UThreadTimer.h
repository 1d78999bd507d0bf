#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// A timer on a thread of its own: while enabled, OnTimer runs every Interval ms on that thread
// (the RTSP keep-alive). Changing Enabled or Interval restarts the wait. Disabling waits for a
// tick in progress, so after SetEnabled(false) returns no tick runs. Destruction stops and joins
// the thread. Any thread may call the setters; OnTimer must not call them.
class TThreadTimer {
public:
    using TOnTimer = std::function<void(TThreadTimer& sender)>;

    TThreadTimer();
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer&) = delete;
    TThreadTimer& operator=(const TThreadTimer&) = delete;

    void SetEnabled(bool value);
    [[nodiscard]] bool Enabled() const;
    void SetInterval(std::uint32_t ms);
    [[nodiscard]] std::uint32_t Interval() const;
    // Set before enabling.
    void SetOnTimer(TOnTimer onTimer);

private:
    void Execute(const std::stop_token& stop);

    mutable std::mutex FStateLock; // FInterval, FEnabled, FWoken
    std::condition_variable_any FEvent;
    std::uint32_t FInterval = 1000;
    bool FEnabled = false;
    bool FWoken = false;
    std::mutex FLock; // held while OnTimer runs
    TOnTimer FOnTimer;
    std::jthread FThread; // last: started after the fields above exist
};
