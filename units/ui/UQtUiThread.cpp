/*
 * Runs work on the Qt application's main thread, either queued without waiting (Post) or blocking
 * until it has run (Send), through a context object that lives on that thread. Both paths check
 * FTerminating just before running the work, so once it is set, queued items are dropped and a
 * waiting Send gives up and returns false.
 */
#include "ui/UQtUiThread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QThread>

TQtUiThread::TQtUiThread() {
    // Queued invocations run on the receiving object's thread, so this move is what routes every
    // lambda to the UI thread.
    FContext.moveToThread(QCoreApplication::instance()->thread());
}

void TQtUiThread::Post(std::function<void()> work) {
    QMetaObject::invokeMethod(
        &FContext,
        [this, work = std::move(work)] {
            if (!FTerminating) {
                work();
            }
        },
        Qt::QueuedConnection);
}

bool TQtUiThread::Send(std::function<void()> work) {
    if (FTerminating) {
        return false;
    }
    // Running directly here avoids queuing a call that this same thread would have to process
    // while blocked waiting for it, which would deadlock.
    if (IsUiThread()) {
        work();
        return true;
    }
    struct TState {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool ran = false;
    };
    auto state = std::make_shared<TState>();
    // The work is moved into a shared holder: if we give up waiting (terminating), the queued
    // call still owns it, but it will not run because the flag is checked first.
    auto holder = std::make_shared<std::function<void()>>(std::move(work));
    QMetaObject::invokeMethod(
        &FContext,
        [this, state, holder] {
            bool ran = false;
            if (!FTerminating) {
                (*holder)();
                ran = true;
            }
            std::lock_guard guard(state->lock);
            state->finished = true;
            state->ran = ran;
            state->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state->lock);
    // Wakes every 10 ms to check FTerminating, so the caller stops waiting even if the queued call
    // never runs.
    while (!state->finished) {
        if (FTerminating) {
            return false;
        }
        state->done.wait_for(lock, std::chrono::milliseconds(10));
    }
    return state->ran;
}

bool TQtUiThread::IsUiThread() const {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}
