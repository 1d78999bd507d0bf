#include "tunelark-dab-modulate/UOfdmModulator.h"

#include <cmath>

#include "rtkdab/UFft.h"
#include "rtkdab/UOfdmTables.h"

TOfdmModulator::TOfdmModulator() : FFft(std::make_unique<TFft>()), FCarriers(kOfdmFftSize) {}

TOfdmModulator::~TOfdmModulator() = default;

bool TOfdmModulator::Modulate(std::span<const std::uint8_t> ficBits,
                              std::span<const std::uint8_t> mscBits, std::vector<TIqSample>& out) {
    if (ficBits.size() != static_cast<std::size_t>(kFicBitsPerFrame) ||
        mscBits.size() != static_cast<std::size_t>(kMscBitsPerFrame)) {
        return false;
    }
    out.reserve(out.size() + kOfdmFrameLength);
    out.insert(out.end(), kOfdmNullLength, TIqSample{});

    const auto& reference = OfdmReferenceCarriers();
    std::fill(FCarriers.begin(), FCarriers.end(), TIqSample{});
    for (int k = -kOfdmCarriers / 2; k <= kOfdmCarriers / 2; ++k) {
        FCarriers[static_cast<std::size_t>((k + kOfdmFftSize) % kOfdmFftSize)] =
            reference[static_cast<std::size_t>(k + kOfdmCarriers / 2)];
    }
    EmitSymbol(out);

    const auto& bins = OfdmCarrierBins();
    for (int symbol = 1; symbol < kOfdmSymbolsPerFrame; ++symbol) {
        const std::uint8_t* bits =
            symbol <= kFicSymbols
                ? ficBits.data() + static_cast<std::size_t>((symbol - 1) * kOfdmBitsPerSymbol)
                : mscBits.data() +
                      static_cast<std::size_t>((symbol - 1 - kFicSymbols) * kOfdmBitsPerSymbol);
        for (int n = 0; n < kOfdmCarriers; ++n) {
            // QPSK at the diagonals, multiplied onto the carrier's previous value: the
            // receiver needs no channel estimate to undo it.
            const TIqSample y(bits[n] ? -1.f : 1.f, bits[n + kOfdmCarriers] ? -1.f : 1.f);
            auto& carrier = FCarriers[bins[static_cast<std::size_t>(n)]];
            carrier *= y * static_cast<float>(M_SQRT1_2);
        }
        EmitSymbol(out);
    }
    return true;
}

void TOfdmModulator::EmitSymbol(std::vector<TIqSample>& out) {
    auto input = FFft->Input();
    std::copy(FCarriers.begin(), FCarriers.end(), input.begin());
    FFft->Inverse();
    const auto time = FFft->Output();
    const float scale = kSignalRms / std::sqrt(static_cast<float>(kOfdmCarriers));
    for (int i = kOfdmFftSize - kOfdmGuard; i < kOfdmFftSize; ++i) {
        out.push_back(time[static_cast<std::size_t>(i)] * scale);
    }
    for (int i = 0; i < kOfdmFftSize; ++i) {
        out.push_back(time[static_cast<std::size_t>(i)] * scale);
    }
}
