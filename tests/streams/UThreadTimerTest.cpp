#include "streams/UThreadTimer.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

TEST(ThreadTimer, TicksOnlyWhileEnabledAndDisablingWaitsForATick) {
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    {
        TThreadTimer timer;
        timer.SetInterval(20);
        timer.SetOnTimer([&](TThreadTimer&) {
            inTick = true;
            std::this_thread::sleep_for(30ms);
            ++ticks;
            inTick = false;
        });
        std::this_thread::sleep_for(80ms);
        EXPECT_EQ(ticks.load(), 0) << "disabled at creation";
        timer.SetEnabled(true);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ticks.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_GE(ticks.load(), 2);
        timer.SetEnabled(false);
        EXPECT_FALSE(inTick.load()) << "a tick in progress finished before SetEnabled returned";
        const int after = ticks.load();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(ticks.load(), after);
        timer.SetEnabled(true); // destroyed while enabled: stops and joins
    }
}
