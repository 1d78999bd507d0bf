/*
 * Checks one channel's cancellation: true once aborted, or when an armed, non-zero deadline on the
 * NowMs clock has passed. FFmpeg polls it through Callback.
 */
#include "engine/platform/UEngineInterrupt.h"

#include "core/UTime.h"

void TInterrupt::Arm(std::chrono::milliseconds timeout) {
    FDeadlineMs = NowMs() + timeout.count();
}

bool TInterrupt::Interrupted() const {
    if (FAborted.load()) {
        return true;
    }
    const std::int64_t deadline = FDeadlineMs.load();
    return deadline != 0 && NowMs() > deadline;
}

int TInterrupt::Callback(void* self) {
    return static_cast<const TInterrupt*>(self)->Interrupted() ? 1 : 0;
}
