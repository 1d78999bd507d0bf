#pragma once

#include <span>

#include "rtkdab/UDabFrame.h"

// A 2048-point complex FFT in single precision over its own aligned buffers: fill Input(), call
// Forward() or Inverse() (unnormalised), read Output().
//
// Threads: one object per thread; creating and destroying objects is safe from any thread.
class TFft {
public:
    TFft();
    ~TFft();
    TFft(const TFft&) = delete;
    TFft& operator=(const TFft&) = delete;

    [[nodiscard]] std::span<TIqSample, kOfdmFftSize> Input() {
        return std::span<TIqSample, kOfdmFftSize>(FInput, kOfdmFftSize);
    }
    [[nodiscard]] std::span<const TIqSample, kOfdmFftSize> Output() const {
        return std::span<const TIqSample, kOfdmFftSize>(FOutput, kOfdmFftSize);
    }
    void Forward();
    void Inverse();

private:
    TIqSample* FInput;
    TIqSample* FOutput;
    void* FForward;
    void* FInverse;
};
