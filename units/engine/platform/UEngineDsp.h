#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/UAudioEngine.h"

// Signal processing of the engine: effects run on a channel's decode thread over interleaved
// float frames at the output rate; the FFT serves ChannelGetData.

// One peaking-EQ band in transposed direct form II per channel. Parameter changes glide (at
// most 0.25 dB and a small frequency step per 64 frames) so that moving a slider never clicks.
class TPeakingEq {
public:
    void SetParameters(const TParamEqParameters& params) { FTarget = params; }
    [[nodiscard]] const TParamEqParameters& Parameters() const { return FTarget; }
    void Process(std::span<float> frames, std::uint32_t chans, std::uint32_t rate);

private:
    void UpdateCoefficients(std::uint32_t rate);

    TParamEqParameters FTarget;
    TParamEqParameters FCurrent;
    bool FPrimed = false;
    std::uint32_t FRate = 0;
    double FB0 = 1, FB1 = 0, FB2 = 0, FA1 = 0, FA2 = 0;
    std::array<std::array<double, 2>, 2> FState{}; // per channel: z1, z2
};

// A small Schroeder reverb (four damped combs and two all-passes per channel).
class TReverb {
public:
    void SetParameters(const TReverbParameters& params) { FParams = params; }
    [[nodiscard]] const TReverbParameters& Parameters() const { return FParams; }
    void Process(std::span<float> frames, std::uint32_t chans, std::uint32_t rate);

private:
    struct TLine {
        std::vector<float> Buffer;
        std::size_t Index = 0;
        float Filter = 0;
    };
    void Prepare(std::uint32_t rate);

    TReverbParameters FParams;
    std::uint32_t FRate = 0;
    std::array<std::array<TLine, 4>, 2> FCombs;
    std::array<std::array<TLine, 2>, 2> FAllPasses;
    float FWetGain = 0; // glides toward the mix level
};

// Magnitude spectrum of real samples (av_tx underneath). Not thread-safe: one per caller.
class TSpectrum {
public:
    TSpectrum();
    ~TSpectrum();
    TSpectrum(const TSpectrum&) = delete;
    TSpectrum& operator=(const TSpectrum&) = delete;

    // samples.size() must be a power of two, 256 .. 8192; writes samples.size() / 2 values:
    // |X[k]| scaled so that a full-scale sine gives about 1.0 in its bin.
    [[nodiscard]] bool Magnitudes(std::span<const float> samples, std::span<float> out,
                                  bool window);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// Bytes of 16-bit PCM from floats, clipped.
std::int16_t FloatToS16(float value);
