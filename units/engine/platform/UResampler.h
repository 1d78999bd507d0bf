#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// Float interleaved resampling to a fixed rate and 1 or 2 channels. Used by one decoder on
// one thread at a time.
class TResampler {
public:
    TResampler(std::uint32_t outRate, std::uint32_t outChans);
    ~TResampler();
    TResampler(const TResampler&) = delete;
    TResampler& operator=(const TResampler&) = delete;

    // Appends the converted frames to `out`. planes: one pointer per plane (interleaved
    // formats: one). format: an AVSampleFormat. False when the input cannot be converted.
    bool Convert(const std::uint8_t* const* planes, int frames, int format, std::uint32_t rate,
                 std::uint32_t chans, std::vector<float>& out);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
