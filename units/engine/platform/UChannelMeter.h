#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "engine/platform/UEngineDsp.h"

// The last samples a channel played, for ChannelGetData (level meters and the spectrum).
// Threads: Reset before the channel starts; Record on the output thread (its lock is held only
// to copy the samples just played); GetData on API threads.
class TChannelMeter {
public:
    static constexpr std::size_t kHistoryFrames = 8192;

    // Before the output thread can call Record: sizes the history for `chans` channels.
    void Reset(std::uint32_t chans);
    // Output thread: appends `count` samples of `ring` starting at sample index `read` (the
    // ring's running read index; wraps at the ring's size).
    void Record(std::span<const float> ring, std::uint64_t read, std::size_t count);
    // API threads. `length` as ChannelGetData: a byte count of PCM (with kDataFloat for
    // floats, else 16-bit) or an FFT request. Bytes written, or kDataError.
    std::uint32_t GetData(void* buffer, std::uint32_t length);

private:
    // The latest `frames` frames (at most kHistoryFrames), oldest first.
    void Latest(std::size_t frames, std::vector<float>& recent) const;
    std::uint32_t Fft(float* out, std::uint32_t length);

    std::uint32_t FChans = 2;
    mutable std::mutex FLock; // FHistory, FPos: shared with the output thread
    std::vector<float> FHistory;
    std::size_t FPos = 0;
    std::mutex FSpectrumLock; // API threads only: TSpectrum is not thread-safe
    TSpectrum FSpectrum;
};
