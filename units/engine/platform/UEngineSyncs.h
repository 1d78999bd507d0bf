#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "engine/UAudioEngine.h"

// The syncs set on one channel. Any thread may add, remove and fire; Fire copies the matching
// syncs under the lock and posts each call to the event thread, so no sync runs on the
// thread that fires (the output thread fires the end sync) and none runs under the lock.
class TEngineSyncs {
public:
    using TPost = std::function<void(std::function<void()>)>;

    TEngineHandle Add(TEngineHandle sync, std::uint32_t type, TSyncProc proc);
    // False when the sync was not set.
    bool Remove(TEngineHandle sync);
    // Posts the call of every sync of `type` for `channel`; a sync that throws is ignored.
    void Fire(std::uint32_t type, TEngineHandle channel, const TPost& post) const;

private:
    struct TSync {
        TEngineHandle Handle;
        std::uint32_t Type;
        TSyncProc Proc;
    };

    mutable std::mutex FLock;
    std::vector<TSync> FSyncs;
};
