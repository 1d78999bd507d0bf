/*
 * Keeps a mutex-guarded list of syncs, each with a handle, a type and a callback. Add appends
 * without checking for duplicates, and Remove erases every entry with the handle. Fire copies the
 * matching entries under the lock and passes each call to the caller's post function.
 */
#include "engine/platform/UEngineSyncs.h"

TEngineHandle TEngineSyncs::Add(TEngineHandle sync, std::uint32_t type, TSyncProc proc) {
    std::lock_guard lock(FLock);
    FSyncs.push_back({sync, type, std::move(proc)});
    return sync;
}

bool TEngineSyncs::Remove(TEngineHandle sync) {
    std::lock_guard lock(FLock);
    const auto before = FSyncs.size();
    std::erase_if(FSyncs, [&](const TSync& s) { return s.Handle == sync; });
    return FSyncs.size() != before;
}

void TEngineSyncs::Fire(std::uint32_t type, TEngineHandle channel, const TPost& post) const {
    std::vector<TSync> matching;
    {
        std::lock_guard lock(FLock);
        for (const TSync& sync : FSyncs) {
            if (sync.Type == type) {
                matching.push_back(sync);
            }
        }
    }
    // Each posted closure owns its copy of the sync, so a Remove made after Fire does not cancel
    // calls already posted.
    for (TSync& sync : matching) {
        post([sync = std::move(sync), channel] {
            try {
                sync.Proc(sync.Handle, channel, 0);
            } catch (...) {
                // A failing observer must not take the engine's event thread down.
            }
        });
    }
}
