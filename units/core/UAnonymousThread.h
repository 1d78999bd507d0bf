#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "core/UUiThread.h"

// Raised in place of something thrown by a task that is not a std::exception; its message is
// the thrown type's name.
class EAnonymousThreadException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Running background tasks, so that shutdown can wait for them. Any thread.
class TTaskRegistry {
public:
    static TTaskRegistry& Instance();
    void Enter();
    void Leave();
    [[nodiscard]] std::size_t Running();
    // Waits until no task runs or timeoutMs passed; pumpUi runs between short waits so that a
    // task blocked in UiThread().Send can finish. Returns true when none runs.
    bool WaitForAll(int timeoutMs, const std::function<void()>& pumpUi = {});

private:
    std::mutex FLock;
    std::condition_variable FIdle;
    std::size_t FRunning = 0;
};

// The name of the exception in flight, demangled; "" when none.
std::string CurrentExceptionTypeName();

// Runs a function on a new worker thread; when it ends, the finish procedure (with the result)
// or the error procedure (with what was thrown) runs on the UI thread, while the worker waits.
// Neither runs once the program is terminating. The task keeps itself alive until it ends.
template <typename T>
class TAnonymousThread : public std::enable_shared_from_this<TAnonymousThread<T>> {
public:
    using TFunction = std::function<T()>;
    using TFinish = std::function<void(T)>;
    using TError = std::function<void(const std::exception&)>;

    static std::shared_ptr<TAnonymousThread> Create(TFunction function, TFinish finish = {},
                                                    TError error = {}, bool createSuspended = false,
                                                    bool freeOnTerminate = true) {
        auto task = std::shared_ptr<TAnonymousThread>(new TAnonymousThread(
            std::move(function), std::move(finish), std::move(error), freeOnTerminate));
        if (!createSuspended) {
            task->Start();
        }
        return task;
    }

    ~TAnonymousThread() {
        if (FThread.joinable()) {
            FThread.detach();
        }
    }

    TAnonymousThread(const TAnonymousThread&) = delete;
    TAnonymousThread& operator=(const TAnonymousThread&) = delete;

    // Starts a suspended task; later calls do nothing.
    void Start() {
        std::lock_guard guard(FLock);
        if (FStarted) {
            return;
        }
        FStarted = true;
        TTaskRegistry::Instance().Enter();
        FThread = std::thread([self = this->shared_from_this()] { self->Run(); });
        if (FFreeOnTerminate) {
            FThread.detach();
        }
    }

    // Waits for the worker (only for tasks created with freeOnTerminate false).
    void WaitFor() {
        if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
            FThread.join();
        }
    }

    [[nodiscard]] bool Finished() const { return FFinished; }

private:
    TAnonymousThread(TFunction function, TFinish finish, TError error, bool freeOnTerminate)
        : FFunction(std::move(function)), FFinish(std::move(finish)), FError(std::move(error)),
          FFreeOnTerminate(freeOnTerminate) {}

    void Run() {
        std::exception_ptr failure;
        T result{};
        try {
            result = FFunction();
        } catch (...) {
            failure = std::current_exception();
        }
        auto& ui = UiThread();
        if (failure) {
            if (FError) {
                ui.Send([this, failure] { Report(failure); });
            }
        } else if (FFinish) {
            ui.Send([this, &result] { FFinish(std::move(result)); });
        }
        FFinished = true;
        TTaskRegistry::Instance().Leave();
    }

    void Report(const std::exception_ptr& failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            FError(e);
        } catch (...) {
            FError(EAnonymousThreadException(CurrentExceptionTypeName()));
        }
    }

    TFunction FFunction;
    TFinish FFinish;
    TError FError;
    bool FFreeOnTerminate;
    std::mutex FLock;
    bool FStarted = false;
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};
