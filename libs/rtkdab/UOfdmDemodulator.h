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
// frame and symbol sync, carrier and sample-rate offset tracking, FFT, demodulation of the
// differential QPSK (against a channel estimate where the signal is weak, symbol to symbol
// where it is strong or the channel moves) and frequency de-interleaving.
//
// Threads: Push and Reset on one thread (the handler runs on it, inside Push); Status from any.
class TOfdmDemodulator {
public:
    // Soft bits per unit of log likelihood ratio (natural log): a bit with soft value s is
    // wrong with probability 1 / (1 + exp(|s| / kSoftBitsPerLlr)). Values saturate at +-127.
    static constexpr float kSoftBitsPerLlr = 12.f;

    using TFrameHandler = std::function<void(const TFrameBits&)>;
    explicit TOfdmDemodulator(TFrameHandler handler);
    ~TOfdmDemodulator();
    TOfdmDemodulator(const TOfdmDemodulator&) = delete;
    TOfdmDemodulator& operator=(const TOfdmDemodulator&) = delete;

    // A frame is handed on once the next frame's phase reference has arrived (about 100 ms
    // later): the two references fix the frame's timing drift exactly.
    void Push(std::span<const TIqSample> samples);
    // Forgets sync and offsets, as after a retune.
    void Reset();
    [[nodiscard]] TOfdmStatus Status() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
