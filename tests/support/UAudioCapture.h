#pragma once

#include <chrono>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// Small helpers for tests that listen to the engine's "No sound" device through its capture
// sink: a recorder for the left channel, pitch and level measurement, and polling with a limit.

// Records the left channel of what the device plays; Add runs on the output thread.
struct TAudioCapture {
    std::mutex Lock;
    std::vector<float> Left;
    void Add(std::span<const float> stereo) {
        std::lock_guard lock(Lock);
        for (std::size_t i = 0; i < stereo.size(); i += 2)
            Left.push_back(stereo[i]);
    }
    // Everything recorded since the last call.
    std::vector<float> Take() {
        std::lock_guard lock(Lock);
        return std::exchange(Left, {});
    }
};

// Frequency of a single tone in mono samples, from its rising zero crossings (good to ~1 %);
// 0 when there are fewer than three.
inline double ToneHz(const std::vector<float>& samples, double rate) {
    std::size_t crossings = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    if (crossings < 3)
        return 0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

inline double Rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Polls `done` every 10 ms until it holds or `limit` has passed; its last answer.
template <typename TPredicate> bool WaitFor(TPredicate done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}
