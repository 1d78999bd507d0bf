#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The lifetime of an object that hands callbacks to other threads: background tasks, engine
// callbacks, work posted to the UI thread. The object owns a TLifetime; each callback carries a
// TLifetimeToken copied from it, and touches the object only inside TLifetimeToken::Run.
//
//   class TThing {
//       ...
//       TLifetime FLifetime; // last member: ends first, before the fields callbacks use
//   };
//   FLifetime.Token().Post([this] { Show(); }); // runs on the UI thread if TThing still lives
//
// Contract:
// - Run holds the lifetime's lock while the work runs, so End (and with it the owner's
//   destructor) waits until a Run on another thread has finished. After End returns no work
//   runs, now or later.
// - Work inside Run must not wait for the thread that is ending the lifetime (that thread
//   waits for the work): post to the UI thread rather than Send while the UI thread may be
//   destroying the owner.
// - End called from inside a Run of the same lifetime (work that destroys its own owner)
//   returns at once; the rest of that work must not touch the owner.
// Any thread.

class TLifetimeToken;

class TLifetime {
public:
    TLifetime();
    ~TLifetime();
    TLifetime(const TLifetime&) = delete;
    TLifetime& operator=(const TLifetime&) = delete;

    // Ends the lifetime: waits for work running under a token on other threads; after that every
    // token reports the owner gone. Later calls do nothing. Owners whose members are used by
    // callbacks call it first thing in their destructor.
    void End();
    [[nodiscard]] bool Ended() const;
    // A token for a callback; cheap to copy.
    [[nodiscard]] TLifetimeToken Token() const;

private:
    friend class TLifetimeToken;
    struct TState {
        // Recursive so that work running under the token may end its own owner.
        std::recursive_mutex Lock;
        // Written under Lock; read without it by Alive and Post, which must never block (engine
        // threads post while the UI thread may be waiting for them inside a Run).
        std::atomic<bool> Alive{true};
    };
    std::shared_ptr<TState> FState;
};

// A weak handle on a TLifetime. A default-constructed token belongs to no owner and runs nothing.
class TLifetimeToken {
public:
    TLifetimeToken() = default;

    // Runs work while keeping the owner's lifetime from ending; returns false without running it
    // once the lifetime has ended.
    template <typename F> bool Run(F&& work) const {
        const auto state = FState.lock();
        if (!state) {
            return false;
        }
        std::lock_guard guard(state->Lock);
        if (!state->Alive) {
            return false;
        }
        std::forward<F>(work)();
        return true;
    }

    // A snapshot: the owner may end right after a true answer. Use Run to touch the owner.
    [[nodiscard]] bool Alive() const;

    // Queues work for the UI thread through UiThread(); there it runs under Run, so it does
    // nothing once the owner is gone (or the program is terminating). Returns at once and never
    // blocks, so engine and network threads may call it.
    void Post(std::function<void()> work) const;

    // Hands a value produced on a worker to the owner on the UI thread: deliver(value) runs there
    // if the owner still lives. The value is moved across, never shared with the worker.
    template <typename T, typename F> void PostValue(T value, F deliver) const {
        auto box = std::make_shared<T>(std::move(value));
        Post([box, deliver = std::move(deliver)]() mutable { deliver(std::move(*box)); });
    }

private:
    friend class TLifetime;
    explicit TLifetimeToken(std::weak_ptr<TLifetime::TState> state) : FState(std::move(state)) {}
    std::weak_ptr<TLifetime::TState> FState;
};
