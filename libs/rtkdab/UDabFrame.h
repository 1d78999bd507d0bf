#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// The figures of DAB transmission mode I (the mode of Band III) at 2.048 Msps.
inline constexpr int kDabSampleRate = 2'048'000;
inline constexpr int kOfdmCarriers = 1536;       // K
inline constexpr int kOfdmFftSize = 2048;        // useful part of a symbol, Tu
inline constexpr int kOfdmGuard = 504;           // cyclic prefix
inline constexpr int kOfdmSymbolLength = 2552;   // Ts = Tu + guard
inline constexpr int kOfdmNullLength = 2656;     // null symbol at the frame start
inline constexpr int kOfdmSymbolsPerFrame = 76;  // L: phase reference, 3 FIC, 72 MSC
inline constexpr int kOfdmFrameLength = 196'608; // 96 ms, null symbol included
inline constexpr int kOfdmBitsPerSymbol = 2 * kOfdmCarriers;
inline constexpr int kFicSymbols = 3;
inline constexpr int kMscSymbols = 72;
inline constexpr int kCifsPerFrame = 4;
inline constexpr int kFicBitsPerFrame = kFicSymbols * kOfdmBitsPerSymbol; // 4 FIB groups
inline constexpr int kFicBitsPerCif = kFicBitsPerFrame / kCifsPerFrame;   // 2304 coded bits
inline constexpr int kFibsPerCif = 3;
inline constexpr int kCuBits = 64;
inline constexpr int kCifCus = 864;
inline constexpr int kCifBits = kCifCus * kCuBits; // 55,296 coded bits
inline constexpr int kMscBitsPerFrame = kMscSymbols * kOfdmBitsPerSymbol;
static_assert(kMscBitsPerFrame == kCifsPerFrame * kCifBits);

using TIqSample = std::complex<float>;

// A soft decision: positive means the bit was more likely 0, negative more likely 1, and the
// size is the confidence; 0 carries no information (a punctured or erased bit).
using TSoftBit = std::int8_t;

// The demodulated content of one transmission frame. Each OFDM symbol contributes 3072 bits
// in the order the transmitter mapped them, frequency interleaving undone: bits n and n + 1536
// are the real and the imaginary decision of logical carrier n.
struct TFrameBits {
    std::vector<TSoftBit> Fic; // kFicBitsPerFrame: symbols 2..4, four FIB groups in turn
    std::vector<TSoftBit> Msc; // kMscBitsPerFrame: symbols 5..76, four CIFs in turn
};
