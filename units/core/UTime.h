#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds of the monotonic clock: for time-outs, click filters and intervals, never for
// dates. Any thread.
[[nodiscard]] inline std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
