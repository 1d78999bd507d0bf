#include "engine/platform/UEngineEvents.h"

TEventThread::TEventThread() : FThread([this](std::stop_token stop) { Run(stop); }) {}

TEventThread::~TEventThread() {
    FThread.request_stop();
    FWake.notify_all();
}

void TEventThread::Post(std::function<void()> work) {
    {
        std::lock_guard lock(FLock);
        FQueue.push_back(std::move(work));
    }
    FWake.notify_all();
}

void TEventThread::Run(std::stop_token stop) {
    std::unique_lock lock(FLock);
    while (true) {
        FWake.wait(lock, [&] { return stop.stop_requested() || !FQueue.empty(); });
        if (FQueue.empty()) {
            return; // stop requested and nothing left
        }
        auto work = std::move(FQueue.front());
        FQueue.pop_front();
        lock.unlock();
        try {
            work();
        } catch (...) {
            // A failing item must not end the thread that runs everyone's events.
        }
        work = nullptr; // destroy captured channels outside the lock
        lock.lock();
    }
}
