#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "rtkdab/UDabFrame.h"

struct TEcho {
    int DelaySamples = 0;  // after the direct path
    float GainDb = 0.f;    // relative to the direct path
    float DopplerHz = 0.f; // its phase turns at this rate: a moving reflector
};

// What lies between the transmitter and a stick's samples.
struct TChannelOptions {
    std::vector<TEcho> Echoes;
    // Signal to noise ratio in the 1.536 MHz of the ensemble; white noise over the whole band.
    std::optional<float> SnrDb;
    // The power the ratio refers to, before the echoes add theirs: the modulator's by default.
    float SignalPower = 0.0625f;
    float FrequencyOffsetHz = 0.f;
    // The receiver's clock runs fast by this much: it takes more samples per second.
    float SampleRateOffsetPpm = 0.f;
    TIqSample DcOffset{};
    // 8-bit sampling as a stick does it: full scale at this level, clipping beyond it.
    std::optional<float> QuantiseFullScale;
    std::uint32_t Seed = 1;
};

// Spoils baseband samples in the order the air and the receiver do: echoes, the receiver's
// sample clock, its frequency offset, noise, DC offset and 8-bit sampling. Streaming: the
// state carries over from one call to the next, so any split of the input gives the same output.
class TChannelSimulator {
public:
    explicit TChannelSimulator(TChannelOptions options);

    void Process(std::span<const TIqSample> in, std::vector<TIqSample>& out);

private:
    // Windowed-sinc interpolation: taps either side of the wanted instant and the table's
    // phases per sample.
    static constexpr int kHalfTaps = 16;
    static constexpr int kPhases = 512;

    TChannelOptions FOptions;
    struct TPath {
        std::size_t Delay;
        float Gain;
        double TurnsPerSample;
    };
    std::vector<TPath> FPaths; // the direct path first
    std::uint64_t FSamplesIn = 0;
    std::vector<TIqSample> FHistory;  // the last samples before this call, for the echoes
    std::vector<TIqSample> FSpread;   // echoes applied, not yet resampled
    std::vector<float> FInterpolator; // kPhases + 1 rows of 2 * kHalfTaps taps
    double FStep;                     // input samples per output sample
    std::int64_t FWhole;              // the next output instant in FSpread's samples: whole part
    double FFraction = 0.0;           // and fraction
    double FPhase = 0.0;              // carrier offset, in turns
    float FNoiseSigma = 0.f;          // per real dimension
    std::mt19937 FRandom;
    std::normal_distribution<float> FNormal;
    std::vector<TIqSample> FScratch;
};
