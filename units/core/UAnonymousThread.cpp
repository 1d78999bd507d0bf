#include "core/UAnonymousThread.h"

#include <chrono>
#include <cstdlib>
#include <cxxabi.h>

TTaskRegistry& TTaskRegistry::Instance() {
    static TTaskRegistry registry;
    return registry;
}

void TTaskRegistry::Enter() {
    std::lock_guard guard(FLock);
    ++FRunning;
}

void TTaskRegistry::Leave() {
    std::lock_guard guard(FLock);
    --FRunning;
    FIdle.notify_all();
}

std::size_t TTaskRegistry::Running() {
    std::lock_guard guard(FLock);
    return FRunning;
}

bool TTaskRegistry::WaitForAll(int timeoutMs, const std::function<void()>& pumpUi) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(FLock);
    while (FRunning > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (pumpUi) {
            lock.unlock();
            pumpUi();
            lock.lock();
        }
        FIdle.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

std::string CurrentExceptionTypeName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        return {};
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled != nullptr) ? demangled : type->name();
    std::free(demangled);
    return name;
}
