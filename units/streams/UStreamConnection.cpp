/*
 * Keeps one process-wide connection factory behind a mutex; setting replaces it, creating copies
 * it under the lock and calls the copy outside.
 */
#include "streams/UStreamConnection.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}

TStreamConnectionFactory& Factory() {
    static TStreamConnectionFactory factory;
    return factory;
}

} // namespace

void SetStreamConnectionFactory(TStreamConnectionFactory factory) {
    std::lock_guard guard(FactoryLock());
    Factory() = std::move(factory);
}

std::unique_ptr<IStreamConnection> CreateStreamConnection() {
    TStreamConnectionFactory factory;
    {
        std::lock_guard guard(FactoryLock());
        // The copy lets the factory run unlocked, so a concurrent replacement neither waits for it
        // nor changes it mid-call.
        factory = Factory();
    }
    return factory ? factory() : nullptr;
}
