#pragma once

#include <array>
#include <cstdint>

#include "rtkdab/UDabFrame.h"

// Tables of mode I shared by the demodulator and the test transmitter.

// The FFT bin of logical carrier n (0..1535) after frequency interleaving: carrier k in
// -768..768 without 0, as bin k mod 2048.
[[nodiscard]] const std::array<std::uint16_t, kOfdmCarriers>& OfdmCarrierBins();

// The phase of carrier k of the phase reference symbol in quarter turns (0..3), for
// k = -768..768 (index k + 768; the entry of k = 0 is unused).
[[nodiscard]] const std::array<std::uint8_t, kOfdmCarriers + 1>& OfdmReferencePhases();

// The phase reference symbol as complex carriers: entry k + 768 is carrier k (0 at k = 0).
[[nodiscard]] const std::array<TIqSample, kOfdmCarriers + 1>& OfdmReferenceCarriers();
