/*
 * Exercises TListeners, where Add returns a handle whose lifetime is the subscription. Notify
 * calls the live listeners in the order they were added. Handles can be reset from inside a
 * listener, from another thread while a call is running, or after the list itself is gone.
 */
#include "core/UListeners.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Listeners, EveryListenerHearsInOrderUntilItsHandleGoes) {
    TListeners<int> listeners;
    std::vector<std::string> heard;
    TListenerHandle first = listeners.Add([&](int v) { heard.push_back("a" + std::to_string(v)); });
    {
        const TListenerHandle second =
            listeners.Add([&](int v) { heard.push_back("b" + std::to_string(v)); });
        listeners.Notify(1);
    }
    // "b" is gone because its handle was destroyed at the end of the block, and after
    // first.Reset() nothing is left to hear 3.
    listeners.Notify(2);
    first.Reset();
    listeners.Notify(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_TRUE(listeners.Empty());
}

TEST(Listeners, AddingAndRemovingDuringANotificationIsSafe) {
    TListeners<> listeners;
    std::vector<std::string> heard;
    TListenerHandle self;
    TListenerHandle victim;
    TListenerHandle late;
    // Removes itself and the listener after it, and adds one that hears the next notification.
    self = listeners.Add([&] {
        heard.emplace_back("self");
        victim.Reset();
        late = listeners.Add([&] { heard.emplace_back("late"); });
        self.Reset();
    });
    victim = listeners.Add([&] { heard.emplace_back("victim"); });
    const TListenerHandle stays = listeners.Add([&] { heard.emplace_back("stays"); });
    listeners.Notify();
    // The victim, removed before its turn, is skipped. The listener added during the pass is not
    // called until the next Notify.
    EXPECT_EQ(heard, (std::vector<std::string>{"self", "stays"}));
    heard.clear();
    listeners.Notify();
    EXPECT_EQ(heard, (std::vector<std::string>{"stays", "late"}));
}

TEST(Listeners, ResetWaitsForACallOnAnotherThread) {
    TListeners<> listeners;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    TListenerHandle handle = listeners.Add([&] {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    });
    std::thread notifier([&] { listeners.Notify(); });
    while (!inside) {
        std::this_thread::yield();
    }
    // Reset blocks until the running call on the notifier thread returns, which is why finished is
    // already true.
    handle.Reset();
    // The listener's state may go now: the call has ended.
    EXPECT_TRUE(finished);
    notifier.join();
}

TEST(Listeners, AHandleMayOutliveItsList) {
    TListenerHandle handle;
    {
        TListeners<> listeners;
        handle = listeners.Add([] {});
    }
    // Resetting after the list is destroyed does nothing harmful and leaves the handle empty.
    handle.Reset();
    EXPECT_TRUE(handle.Empty());
}

} // namespace
