#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rtkdab/UDabFrame.h"
#include "rtkdab/UDabTables.h"

// The mother code of DAB: constraint length 7, rate 1/4, generators 133, 171, 145, 133
// (octal), started and ended in the all-zero state (6 tail bits).
inline constexpr int kCodeMemory = 6;
inline constexpr int kCodeRate = 4;

// Bits are one per byte (0 or 1). Returns 4 * (bits + 6) mother-code bits, tail included.
[[nodiscard]] std::vector<std::uint8_t> ConvolutionalEncode(std::span<const std::uint8_t> bits);

// Keeps the mother-code bits that the plan sends; appends the plan's padding as zeros.
// mother holds 4 * (plan.InfoBits() + 6) bits.
[[nodiscard]] std::vector<std::uint8_t> Puncture(const TPuncturePlan& plan,
                                                 std::span<const std::uint8_t> mother);

// For each bit as sent, its index in the mother code (padding bits are left out), so that
// depuncturing is a scatter into a zeroed buffer.
[[nodiscard]] std::vector<std::uint32_t> PunctureMap(const TPuncturePlan& plan);

// Soft-decision Viterbi decoder for the mother code. Keeps its decision buffer between calls,
// so one instance per thread.
class TViterbiDecoder {
public:
    // soft holds 4 * (bits.size() + 6) mother-code soft bits (0 where punctured); writes the
    // most likely information bits, one per byte.
    void Decode(std::span<const TSoftBit> soft, std::span<std::uint8_t> bits);

private:
    std::vector<std::uint64_t> FDecisions;
};
