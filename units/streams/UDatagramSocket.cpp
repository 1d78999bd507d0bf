#include "streams/UDatagramSocket.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& FactoryLock() {
    static std::mutex lock;
    return lock;
}
TDatagramSocketFactory& Factory() {
    static TDatagramSocketFactory factory;
    return factory;
}

} // namespace

void SetDatagramSocketFactory(TDatagramSocketFactory factory) {
    std::lock_guard guard(FactoryLock());
    Factory() = std::move(factory);
}

std::unique_ptr<IDatagramSocket> CreateDatagramSocket() {
    TDatagramSocketFactory factory;
    {
        std::lock_guard guard(FactoryLock());
        factory = Factory();
    }
    return factory ? factory() : nullptr;
}
