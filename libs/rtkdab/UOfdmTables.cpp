#include "rtkdab/UOfdmTables.h"

#include <cmath>

namespace {

// Carrier ranges of 32: the first carrier, the row of the h table and the added quarter turns.
struct TReferenceBlock {
    int First;
    std::uint8_t Row;
    std::uint8_t Turns;
};

constexpr std::array<TReferenceBlock, 48> kReferenceBlocks{{
    {-768, 0, 1}, {-736, 1, 2}, {-704, 2, 0}, {-672, 3, 1}, {-640, 0, 3}, {-608, 1, 2},
    {-576, 2, 2}, {-544, 3, 3}, {-512, 0, 2}, {-480, 1, 1}, {-448, 2, 2}, {-416, 3, 3},
    {-384, 0, 1}, {-352, 1, 2}, {-320, 2, 3}, {-288, 3, 3}, {-256, 0, 2}, {-224, 1, 2},
    {-192, 2, 2}, {-160, 3, 1}, {-128, 0, 1}, {-96, 1, 3},  {-64, 2, 1},  {-32, 3, 2},
    {1, 0, 3},    {33, 3, 1},   {65, 2, 1},   {97, 1, 1},   {129, 0, 2},  {161, 3, 2},
    {193, 2, 1},  {225, 1, 0},  {257, 0, 2},  {289, 3, 2},  {321, 2, 3},  {353, 1, 3},
    {385, 0, 0},  {417, 3, 2},  {449, 2, 1},  {481, 1, 3},  {513, 0, 3},  {545, 3, 3},
    {577, 2, 3},  {609, 1, 0},  {641, 0, 3},  {673, 3, 0},  {705, 2, 1},  {737, 1, 1},
}};

constexpr std::array<std::array<std::uint8_t, 32>, 4> kH{{
    {0, 2, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 2, 2, 1, 1,
     0, 2, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 2, 2, 1, 1},
    {0, 3, 2, 3, 0, 1, 3, 0, 2, 1, 2, 3, 2, 3, 3, 0,
     0, 3, 2, 3, 0, 1, 3, 0, 2, 1, 2, 3, 2, 3, 3, 0},
    {0, 0, 0, 2, 0, 2, 1, 3, 2, 2, 0, 2, 2, 0, 1, 3,
     0, 0, 0, 2, 0, 2, 1, 3, 2, 2, 0, 2, 2, 0, 1, 3},
    {0, 1, 2, 1, 0, 3, 3, 2, 2, 3, 2, 1, 2, 1, 3, 2,
     0, 1, 2, 1, 0, 3, 3, 2, 2, 3, 2, 1, 2, 1, 3, 2},
}};

} // namespace

const std::array<std::uint16_t, kOfdmCarriers>& OfdmCarrierBins() {
    static const auto bins = [] {
        std::array<std::uint16_t, kOfdmCarriers> result{};
        int value = 0;
        std::size_t next = 0;
        // The interleaver walks a permutation of 0..2047 and keeps the values that fall on the
        // used carriers, in the order they come.
        for (int i = 1; i < kOfdmFftSize && next < result.size(); ++i) {
            value = (13 * value + 511) % kOfdmFftSize;
            if (value >= 256 && value <= 1792 && value != 1024) {
                const int carrier = value - 1024;
                result[next++] =
                    static_cast<std::uint16_t>((carrier + kOfdmFftSize) % kOfdmFftSize);
            }
        }
        return result;
    }();
    return bins;
}

const std::array<std::uint8_t, kOfdmCarriers + 1>& OfdmReferencePhases() {
    static const auto phases = [] {
        std::array<std::uint8_t, kOfdmCarriers + 1> result{};
        for (const auto& block : kReferenceBlocks) {
            for (int j = 0; j < 32; ++j) {
                const int carrier = block.First + j;
                result[static_cast<std::size_t>(carrier + kOfdmCarriers / 2)] =
                    static_cast<std::uint8_t>(
                        (kH[block.Row][static_cast<std::size_t>(j)] + block.Turns) % 4);
            }
        }
        return result;
    }();
    return phases;
}

const std::array<TIqSample, kOfdmCarriers + 1>& OfdmReferenceCarriers() {
    static const auto carriers = [] {
        constexpr std::array<TIqSample, 4> kTurns{TIqSample{1.f, 0.f}, TIqSample{0.f, 1.f},
                                                  TIqSample{-1.f, 0.f}, TIqSample{0.f, -1.f}};
        std::array<TIqSample, kOfdmCarriers + 1> result{};
        const auto& phases = OfdmReferencePhases();
        for (std::size_t i = 0; i < result.size(); ++i) {
            result[i] = i == kOfdmCarriers / 2 ? TIqSample{} : kTurns[phases[i]];
        }
        return result;
    }();
    return carriers;
}
