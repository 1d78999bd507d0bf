#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "rtkdab/UDabFrame.h"

class TFft;

// Mode I transmission frames from the bits of the FIC and the MSC: null symbol, phase reference
// and 75 data symbols (QPSK, frequency interleaving, differential modulation, IFFT, cyclic
// prefix).
class TOfdmModulator {
public:
    // The RMS of the modulated signal (complex samples, full scale 1.0): peaks stay clear of
    // the 8-bit writer's clipping.
    static constexpr float kSignalRms = 0.25f;

    TOfdmModulator();
    ~TOfdmModulator();
    TOfdmModulator(const TOfdmModulator&) = delete;
    TOfdmModulator& operator=(const TOfdmModulator&) = delete;

    // Appends one frame (kOfdmFrameLength samples). ficBits holds kFicBitsPerFrame and mscBits
    // kMscBitsPerFrame values of 0 or 1, in the order of TFrameBits. Returns false and appends
    // nothing when a size is wrong.
    bool Modulate(std::span<const std::uint8_t> ficBits, std::span<const std::uint8_t> mscBits,
                  std::vector<TIqSample>& out);

private:
    std::unique_ptr<TFft> FFft;
    std::vector<TIqSample> FCarriers; // the last symbol's carriers, by FFT bin
    void EmitSymbol(std::vector<TIqSample>& out);
};
