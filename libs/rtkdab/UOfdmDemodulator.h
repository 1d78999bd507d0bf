#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "rtkdab/UDabFrame.h"

struct TOfdmStatus {
    bool Synced = false;   // frames are being demodulated
    bool NoSignal = false; // no null symbol or phase reference was found lately
    float SnrDb = 0.f;     // measured on the carriers of the last frames
    float FrequencyOffsetHz = 0.f;
    float SampleRateOffsetPpm = 0.f;
    std::uint64_t Frames = 0; // frames handed on since the last reset
};

// Turns baseband samples (2.048 Msps, mode I) into the soft bits of whole transmission frames:
// frame and symbol sync, carrier and sample-rate offset tracking, FFT, differential
// demodulation and frequency de-interleaving.
//
// Threads: Push and Reset on one thread (the handler runs on it, inside Push); Status from any.
class TOfdmDemodulator {
public:
    using TFrameHandler = std::function<void(const TFrameBits&)>;
    explicit TOfdmDemodulator(TFrameHandler handler);
    ~TOfdmDemodulator();
    TOfdmDemodulator(const TOfdmDemodulator&) = delete;
    TOfdmDemodulator& operator=(const TOfdmDemodulator&) = delete;

    void Push(std::span<const TIqSample> samples);
    // Forgets sync and offsets, as after a retune.
    void Reset();
    [[nodiscard]] TOfdmStatus Status() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
