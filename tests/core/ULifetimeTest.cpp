#include "core/ULifetime.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

#include "core/UUiThread.h"

namespace {

using namespace std::chrono_literals;

// An owner whose field a worker writes through the token; the destructor ends the lifetime
// before the field goes, as owners do.
struct TOwner {
    explicit TOwner(std::atomic<int>& destroyed) : Destroyed(destroyed) {}
    ~TOwner() {
        Lifetime.End();
        Destroyed = 1;
    }
    std::atomic<int>& Destroyed;
    int Calls = 0;
    TLifetime Lifetime;
};

class Lifetime : public ::testing::Test {
protected:
    void SetUp() override { SetUiThread(&FUi); }
    void TearDown() override { SetUiThread(nullptr); }
    TQueuedUiThread FUi;
};

TEST_F(Lifetime, TokenRunsOnlyWhileTheOwnerLives) {
    std::optional<TLifetime> lifetime(std::in_place);
    const TLifetimeToken token = lifetime->Token();
    int runs = 0;
    EXPECT_TRUE(token.Alive());
    EXPECT_TRUE(token.Run([&] { ++runs; }));
    lifetime->End();
    EXPECT_TRUE(lifetime->Ended());
    EXPECT_FALSE(token.Alive());
    EXPECT_FALSE(token.Run([&] { ++runs; }));
    lifetime.reset();
    EXPECT_FALSE(token.Run([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    // A token that never had an owner runs nothing.
    EXPECT_FALSE(TLifetimeToken().Run([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(Lifetime, PostRunsOnTheUiThreadAndIsANoOpAfterDeath) {
    auto owner = std::make_unique<TLifetime>();
    const TLifetimeToken token = owner->Token();
    std::string delivered;
    std::thread::id ranOn;
    std::thread worker([&] {
        token.PostValue(std::string("logo.png"), [&](std::string value) {
            delivered = std::move(value);
            ranOn = std::this_thread::get_id();
        });
    });
    worker.join();
    EXPECT_TRUE(delivered.empty());
    FUi.RunPending();
    EXPECT_EQ(delivered, "logo.png");
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // Posted while alive, owner gone before the UI thread gets to it.
    int late = 0;
    token.Post([&] { ++late; });
    owner.reset();
    // Posted after death.
    token.Post([&] { ++late; });
    FUi.RunPending();
    EXPECT_EQ(late, 0);
}

TEST_F(Lifetime, PostedWorkDoesNotRunOnceTheProgramIsTerminating) {
    TLifetime owner;
    int runs = 0;
    owner.Token().Post([&] { ++runs; });
    FUi.SetTerminating();
    FUi.RunPending();
    EXPECT_EQ(runs, 0);
}

// The owner is destroyed on this thread while a worker is inside Run: the destructor waits for
// the work, and the worker's later attempts do nothing. Run under ThreadSanitizer this also
// shows that the owner's field is never touched after (or during) its destruction.
TEST_F(Lifetime, DestructionWaitsForWorkInProgress) {
    std::atomic<int> destroyed{0};
    auto owner = std::make_unique<TOwner>(destroyed);
    const TLifetimeToken token = owner->Lifetime.Token();
    std::atomic<bool> inside{false};
    std::atomic<int> seenDestroyed{-1};
    std::atomic<int> laterRuns{0};
    std::thread worker([&, raw = owner.get()] {
        (void)token.Run([&] {
            inside = true;
            std::this_thread::sleep_for(50ms);
            ++raw->Calls;
            seenDestroyed = destroyed.load();
        });
        while (destroyed == 0) {
            std::this_thread::yield();
        }
        if (token.Run([&] { ++raw->Calls; })) {
            ++laterRuns;
        }
    });
    while (!inside) {
        std::this_thread::yield();
    }
    owner.reset();
    worker.join();
    EXPECT_EQ(seenDestroyed, 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(laterRuns, 0);
}

// Many workers hammer the token while the owner dies: every Run either completes before the end
// or does nothing.
TEST_F(Lifetime, ConcurrentRunsAndEndAreSafe) {
    std::atomic<int> destroyed{0};
    auto owner = std::make_unique<TOwner>(destroyed);
    const TLifetimeToken token = owner->Lifetime.Token();
    std::atomic<int> runs{0};
    std::atomic<int> afterDeath{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, raw = owner.get()] {
            for (int i = 0; i < 2000; ++i) {
                (void)token.Run([&] {
                    ++raw->Calls;
                    ++runs;
                    if (destroyed != 0) {
                        ++afterDeath;
                    }
                });
            }
        });
    }
    std::this_thread::sleep_for(1ms);
    owner.reset();
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(afterDeath, 0);
    EXPECT_LE(runs, 8000);
}

TEST_F(Lifetime, WorkMayEndItsOwnLifetime) {
    auto owner = std::make_unique<TLifetime>();
    const TLifetimeToken token = owner->Token();
    bool ran = false;
    EXPECT_TRUE(token.Run([&] {
        owner.reset();
        ran = true;
    }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(token.Alive());
}

} // namespace
