#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/ULifetime.h"

// A listener's place in a TListeners list: the listener is called until its handle is reset or
// destroyed. Move-only; an empty handle holds no listener.
//
// Reset waits for a call of the listener running on another thread, so after it returns the
// listener is never called again and may go. A listener that resets its own handle (or another
// listener's) during a notification is allowed: the rest of that notification skips the removed
// listeners (see TLifetime for the rule about work that ends its own owner).
class TListenerHandle {
public:
    TListenerHandle() = default;
    explicit TListenerHandle(std::unique_ptr<TLifetime> lifetime)
        : FLifetime(std::move(lifetime)) {}
    ~TListenerHandle() { Reset(); }
    TListenerHandle(TListenerHandle&&) noexcept = default;
    TListenerHandle& operator=(TListenerHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            FLifetime = std::move(other.FLifetime);
        }
        return *this;
    }
    TListenerHandle(const TListenerHandle&) = delete;
    TListenerHandle& operator=(const TListenerHandle&) = delete;

    void Reset() {
        if (FLifetime) {
            FLifetime->End();
            FLifetime.reset();
        }
    }
    [[nodiscard]] bool Empty() const { return !FLifetime; }

private:
    std::unique_ptr<TLifetime> FLifetime;
};

// Everyone who wants to hear of one event, in the order they were added. In place of a single
// callback slot, which the last one to set it takes from the others.
//
// Any thread. Notify copies the list under the lock and calls each listener outside it, so a
// listener may add or remove listeners (itself included) while it runs: one added during a
// notification hears the next one; one removed is not called again, not even later in the
// same notification.
template <typename... TArgs> class TListeners {
public:
    using TListener = std::function<void(TArgs...)>;

    // The listener is called by every Notify until the returned handle goes.
    [[nodiscard]] TListenerHandle Add(TListener listener) {
        auto lifetime = std::make_unique<TLifetime>();
        std::lock_guard guard(FLock);
        FEntries.push_back({lifetime->Token(), std::make_shared<TListener>(std::move(listener))});
        return TListenerHandle(std::move(lifetime));
    }

    void Notify(TArgs... args) const {
        std::vector<TEntry> entries;
        {
            std::lock_guard guard(FLock);
            // Listeners whose handles went are dropped here rather than by the handle, which
            // does not know the list (and may outlive it).
            std::erase_if(FEntries, [](const TEntry& entry) { return !entry.Token.Alive(); });
            entries = FEntries;
        }
        for (const TEntry& entry : entries) {
            (void)entry.Token.Run([&] { (*entry.Call)(args...); });
        }
    }

    [[nodiscard]] bool Empty() const {
        std::lock_guard guard(FLock);
        return std::none_of(FEntries.begin(), FEntries.end(),
                            [](const TEntry& entry) { return entry.Token.Alive(); });
    }

private:
    struct TEntry {
        TLifetimeToken Token;
        std::shared_ptr<TListener> Call;
    };
    mutable std::mutex FLock;
    mutable std::vector<TEntry> FEntries;
};
