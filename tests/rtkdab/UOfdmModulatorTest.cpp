#include "tunelark-dab-modulate/UOfdmModulator.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <vector>

#include "rtkdab/UFft.h"
#include "rtkdab/UOfdmTables.h"
#include "support/DabFixture.h"

namespace {

// The carriers of symbol `symbol` (0 = phase reference) of a frame, by FFT bin.
std::vector<TIqSample> SymbolSpectrum(const std::vector<TIqSample>& frame, int symbol) {
    TFft fft;
    const auto start =
        static_cast<std::size_t>(kOfdmNullLength + symbol * kOfdmSymbolLength + kOfdmGuard);
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(start), kOfdmFftSize,
                fft.Input().begin());
    fft.Forward();
    return {fft.Output().begin(), fft.Output().end()};
}

TEST(TOfdmTablesTest, InterleaverFollowsTheRecurrenceAndCoversEveryCarrierOnce) {
    const auto& bins = OfdmCarrierBins();
    // pi(1) = 511 and pi(2) = 1010: carriers -513 and -14.
    EXPECT_EQ(bins[0], kOfdmFftSize - 513);
    EXPECT_EQ(bins[1], kOfdmFftSize - 14);
    std::vector<int> seen(kOfdmFftSize, 0);
    for (const auto bin : bins) {
        ++seen[bin];
    }
    for (int k = -kOfdmCarriers / 2; k <= kOfdmCarriers / 2; ++k) {
        EXPECT_EQ(seen[static_cast<std::size_t>((k + kOfdmFftSize) % kOfdmFftSize)], k == 0 ? 0 : 1)
            << k;
    }
}

TEST(TOfdmModulatorTest, FrameHasTheNullThePhaseReferenceAndDifferentialQpsk) {
    std::mt19937 random(3);
    const auto [fic, msc] = RandomFrameBits(random);
    TOfdmModulator modulator;
    std::vector<TIqSample> frame;
    ASSERT_TRUE(modulator.Modulate(fic, msc, frame));
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(kOfdmFrameLength));
    EXPECT_TRUE(std::all_of(frame.begin(), frame.begin() + kOfdmNullLength,
                            [](TIqSample s) { return s == TIqSample{}; }));

    // Power as stated, and peaks the 8-bit writer does not clip.
    double power = 0.0;
    float peak = 0.f;
    for (auto it = frame.begin() + kOfdmNullLength; it != frame.end(); ++it) {
        power += std::norm(*it);
        peak = std::max({peak, std::abs(it->real()), std::abs(it->imag())});
    }
    EXPECT_NEAR(std::sqrt(power / (kOfdmFrameLength - kOfdmNullLength)), TOfdmModulator::kSignalRms,
                0.005);
    EXPECT_LT(peak, 1.f);

    // Each symbol's guard interval repeats its end.
    for (int symbol = 0; symbol < kOfdmSymbolsPerFrame; ++symbol) {
        const auto start = static_cast<std::size_t>(kOfdmNullLength + symbol * kOfdmSymbolLength);
        for (std::size_t i = 0; i < kOfdmGuard; i += 50) {
            EXPECT_LT(std::abs(frame[start + i] - frame[start + i + kOfdmFftSize]), 1e-5f);
        }
    }

    // The phase reference carries the table's phases; the next symbol's carriers divided by it
    // are the QPSK of bits n and n + 1536 on the interleaved carrier of n.
    const auto reference = SymbolSpectrum(frame, 0);
    const auto first = SymbolSpectrum(frame, 1);
    const auto& phases = OfdmReferenceCarriers();
    const auto& bins = OfdmCarrierBins();
    const TIqSample scale = reference[1] / phases[kOfdmCarriers / 2 + 1];
    for (int k = -kOfdmCarriers / 2; k <= kOfdmCarriers / 2; ++k) {
        const auto expected = phases[static_cast<std::size_t>(k + kOfdmCarriers / 2)] * scale;
        EXPECT_LT(std::abs(reference[static_cast<std::size_t>((k + kOfdmFftSize) % kOfdmFftSize)] -
                           expected),
                  1e-3f * std::abs(scale))
            << k;
    }
    for (std::size_t n = 0; n < kOfdmCarriers; ++n) {
        const TIqSample y = first[bins[n]] / reference[bins[n]];
        const TIqSample expected(fic[n] ? -1.f : 1.f, fic[n + kOfdmCarriers] ? -1.f : 1.f);
        EXPECT_LT(std::abs(y - expected / std::sqrt(2.f)), 1e-3f) << n;
    }
}

TEST(TOfdmModulatorTest, RejectsWrongSizes) {
    TOfdmModulator modulator;
    std::vector<TIqSample> out;
    std::vector<std::uint8_t> fic(kFicBitsPerFrame);
    std::vector<std::uint8_t> msc(kMscBitsPerFrame - 1);
    EXPECT_FALSE(modulator.Modulate(fic, msc, out));
    EXPECT_TRUE(out.empty());
}

} // namespace
