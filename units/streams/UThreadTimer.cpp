#include "streams/UThreadTimer.h"

#include <chrono>
#include <utility>

TThreadTimer::TThreadTimer() : FThread([this](std::stop_token stop) { Execute(stop); }) {}

TThreadTimer::~TThreadTimer() {
    FThread.request_stop();
    FEvent.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TThreadTimer::SetEnabled(bool value) {
    {
        std::lock_guard guard(FStateLock);
        if (value == FEnabled) {
            return;
        }
        FEnabled = value;
        FWoken = true;
    }
    FEvent.notify_all();
    if (!value) {
        // A tick in progress finishes before we return.
        std::lock_guard tick(FLock);
    }
}

bool TThreadTimer::Enabled() const {
    std::lock_guard guard(FStateLock);
    return FEnabled;
}

void TThreadTimer::SetInterval(std::uint32_t ms) {
    bool wake = false;
    {
        std::lock_guard guard(FStateLock);
        FInterval = ms;
        wake = FEnabled;
        FWoken = wake || FWoken;
    }
    if (wake) {
        FEvent.notify_all();
    }
}

std::uint32_t TThreadTimer::Interval() const {
    std::lock_guard guard(FStateLock);
    return FInterval;
}

void TThreadTimer::SetOnTimer(TOnTimer onTimer) {
    std::lock_guard tick(FLock);
    FOnTimer = std::move(onTimer);
}

void TThreadTimer::Execute(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        bool timedOut = false;
        {
            std::unique_lock guard(FStateLock);
            FWoken = false;
            if (FEnabled) {
                const auto wait = std::chrono::milliseconds(FInterval);
                timedOut = !FEvent.wait_for(guard, stop, wait, [this] { return FWoken; });
                timedOut = timedOut && !stop.stop_requested() && FEnabled;
            } else {
                FEvent.wait(guard, stop, [this] { return FWoken; });
            }
        }
        if (timedOut) {
            std::lock_guard tick(FLock);
            // Disabled while waiting for the lock: the tick no longer belongs.
            if (Enabled() && FOnTimer) {
                try {
                    FOnTimer(*this);
                } catch (...) {
                    // A failing keep-alive must not end the timer.
                }
            }
        }
    }
}
