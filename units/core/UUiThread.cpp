#include "core/UUiThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>

namespace {

std::atomic<IUiThread*> gInstalled{nullptr};

TQueuedUiThread& DefaultThread() {
    static TQueuedUiThread thread;
    return thread;
}

} // namespace

IUiThread& UiThread() {
    IUiThread* installed = gInstalled.load();
    return installed != nullptr ? *installed : DefaultThread();
}

void SetUiThread(IUiThread* thread) {
    gInstalled = thread;
}

TQueuedUiThread::TQueuedUiThread() : FOwner(std::this_thread::get_id()) {}

void TQueuedUiThread::Post(std::function<void()> work) {
    {
        std::lock_guard guard(FLock);
        FQueue.push_back(std::move(work));
    }
    FQueued.notify_all();
}

bool TQueuedUiThread::WaitForWork(int timeoutMs) {
    std::unique_lock lock(FLock);
    return FQueued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return !FQueue.empty(); });
}

bool IUiThread::SendThroughPost(std::function<void()> work) {
    if (FTerminating) {
        return false;
    }
    if (IsUiThread()) {
        work();
        return true;
    }
    struct TState {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool ran = false;
    };
    auto state = std::make_shared<TState>();
    // The work moves into the posted call: if we give up waiting (terminating), that call still
    // owns it, but does not run it because the flag is checked first.
    Post([this, state, work = std::move(work)] {
        bool ran = false;
        if (!FTerminating) {
            work();
            ran = true;
        }
        std::lock_guard guard(state->lock);
        state->finished = true;
        state->ran = ran;
        state->done.notify_all();
    });
    std::unique_lock lock(state->lock);
    while (!state->finished) {
        if (FTerminating) {
            return false;
        }
        state->done.wait_for(lock, std::chrono::milliseconds(5));
    }
    return state->ran;
}

bool TQueuedUiThread::Send(std::function<void()> work) {
    return SendThroughPost(std::move(work));
}

bool TQueuedUiThread::IsUiThread() const {
    return std::this_thread::get_id() == FOwner;
}

int TQueuedUiThread::RunPending() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard guard(FLock);
        work.swap(FQueue);
    }
    for (auto& item : work) {
        item();
    }
    return static_cast<int>(work.size());
}

bool TQueuedUiThread::PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (RunPending() == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return pred();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return true;
}
