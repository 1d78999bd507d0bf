#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The engine's event thread: runs posted work in order, one item at a time. It carries syncs,
// auto-free and the release of freed channels (which joins their threads), so that neither the
// output thread nor the caller of a free ever waits for them. Work that throws is dropped.
class TEventThread {
public:
    TEventThread();
    // Runs what is still queued, then joins.
    ~TEventThread();
    TEventThread(const TEventThread&) = delete;
    TEventThread& operator=(const TEventThread&) = delete;

    // Any thread, including the event thread itself; returns at once.
    void Post(std::function<void()> work);

private:
    void Run(std::stop_token stop);

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FQueue;
    std::jthread FThread; // last: starts after the queue exists
};
