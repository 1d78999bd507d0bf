#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The one way worker threads reach the UI thread.
// The Qt application installs its implementation at start; tests and command-line tools use
// TQueuedUiThread and pump it themselves.
class IUiThread {
public:
    virtual ~IUiThread() = default;
    // Queues the work for the UI thread and returns at once.
    virtual void Post(std::function<void()> work) = 0;
    // Runs the work on the UI thread and waits for it. Called on the UI thread it runs the work
    // directly. Returns false without running it once the program is terminating.
    virtual bool Send(std::function<void()> work) = 0;
    // True on the UI thread.
    [[nodiscard]] virtual bool IsUiThread() const = 0;
    // Set by the UI thread before it waits for workers at shutdown: pending and new Sends give up.
    void SetTerminating() { FTerminating = true; }
    [[nodiscard]] bool Terminating() const { return FTerminating; }

protected:
    // Send for implementations: runs the work directly on the UI thread, else posts it and waits
    // in short slices until it ran or the program is terminating.
    bool SendThroughPost(std::function<void()> work);

    std::atomic<bool> FTerminating{false};
};

// The program-wide UI thread. Never null: before SetUiThread it is a TQueuedUiThread owned by
// this module whose UI thread is the first thread that asked for it.
IUiThread& UiThread();
// Installs the program's implementation (not owned); nullptr restores the built-in queue.
void SetUiThread(IUiThread* thread);

// A UI thread for tests and command-line tools: work is queued and runs when the owning thread
// calls RunPending (or while it waits in Send from another thread's point of view).
class TQueuedUiThread final : public IUiThread {
public:
    TQueuedUiThread();
    void Post(std::function<void()> work) override;
    bool Send(std::function<void()> work) override;
    [[nodiscard]] bool IsUiThread() const override;
    // Runs everything queued so far on the calling thread; returns how many items ran.
    int RunPending();
    // Blocks until something is queued or timeoutMs passed; true when work is waiting. A
    // console main loop sleeps here instead of polling.
    bool WaitForWork(int timeoutMs);
    // Pumps until pred() is true or timeoutMs passed; returns pred().
    bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);
    // Makes the calling thread the UI thread.
    void Adopt() { FOwner = std::this_thread::get_id(); }

private:
    std::thread::id FOwner;
    std::mutex FLock;
    std::condition_variable FQueued;
    std::deque<std::function<void()>> FQueue;
};
