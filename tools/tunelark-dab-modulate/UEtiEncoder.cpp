#include "tunelark-dab-modulate/UEtiEncoder.h"

#include <algorithm>
#include <set>

#include "core/UCrc.h"
#include "rtkdab/UConvolutionalCode.h"
#include "rtkdab/UDabFrame.h"
#include "rtkdab/UEtiParser.h"

namespace {

constexpr std::size_t kFibBytes = 32;
constexpr std::size_t kFicBytes = kFibsPerCif * kFibBytes;

// Scrambles bytes with the energy dispersal sequence and spreads them into bits.
std::vector<std::uint8_t> ScrambledBits(std::span<const std::uint8_t> bytes) {
    const auto prbs = EnergyDispersalBytes();
    std::vector<std::uint8_t> bits(bytes.size() * 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i] ^ (i < prbs.size() ? prbs[i] : 0);
        for (std::size_t bit = 0; bit < 8; ++bit) {
            bits[8 * i + bit] = static_cast<std::uint8_t>((byte >> (7 - bit)) & 1U);
        }
    }
    return bits;
}

// Three FIBs holding only an end marker, for a frame without a FIC.
std::vector<std::uint8_t> EmptyFic() {
    std::vector<std::uint8_t> fic(kFicBytes, 0);
    for (std::size_t fib = 0; fib < kFibsPerCif; ++fib) {
        auto* p = fic.data() + fib * kFibBytes;
        p[0] = 0xFF;
        const auto crc = kCrc16Ccitt.Compute(std::span<const std::uint8_t>(p, 30));
        p[30] = static_cast<std::uint8_t>(crc >> 8);
        p[31] = static_cast<std::uint8_t>(crc);
    }
    return fic;
}

} // namespace

std::optional<THardFrameBits> TEtiEncoder::Push(std::span<const std::uint8_t> etiFrame) {
    const auto eti = ParseEtiFrame(etiFrame);
    if (!eti) {
        return std::nullopt;
    }
    if (FCifs == 0) {
        FPending.Fic.clear();
        FPending.Msc.clear();
        FPending.Fic.reserve(kFicBitsPerFrame);
        FPending.Msc.reserve(kMscBitsPerFrame);
    }
    // FIC: one FIB group of three FIBs.
    const auto fic = eti->Fic.size() == kFicBytes
                         ? std::vector<std::uint8_t>(eti->Fic.begin(), eti->Fic.end())
                         : EmptyFic();
    const auto ficBits = Puncture(FicPuncturePlan(), ConvolutionalEncode(ScrambledBits(fic)));
    FPending.Fic.insert(FPending.Fic.end(), ficBits.begin(), ficBits.end());

    // MSC: one CIF.
    std::vector<std::uint8_t> cif(kCifBits, 0);
    std::set<std::uint8_t> present;
    for (const auto& sub : eti->SubChannels) {
        const auto org = OrgFromEti(sub.SubChId, sub.StartAddress, sub.Tpl, sub.Stl);
        if (!org || org->StartCu + org->SizeCu > kCifCus || present.contains(org->Id)) {
            continue;
        }
        const auto coding = SubChannelCoding(*org);
        if (!coding || static_cast<std::size_t>(coding->BitRate) * 3 != sub.Data.size()) {
            continue;
        }
        present.insert(org->Id);
        const std::size_t size = static_cast<std::size_t>(org->SizeCu) * kCuBits;
        auto& interleaver = FInterleavers[org->Id];
        if (interleaver.Org != *org || interleaver.History[0].size() != size) {
            interleaver.Org = *org;
            interleaver.Cif = 0;
            for (auto& slot : interleaver.History) {
                slot.assign(size, 0);
            }
        }
        auto coded = Puncture(coding->Plan, ConvolutionalEncode(ScrambledBits(sub.Data)));
        coded.resize(size, 0);
        const std::uint64_t now = interleaver.Cif++;
        interleaver.History[now % kTimeInterleaveDepth] = std::move(coded);
        auto* out = cif.data() + static_cast<std::size_t>(org->StartCu) * kCuBits;
        for (std::size_t i = 0; i < size; ++i) {
            // Until 15 CIFs have passed, the older slots still hold the zeros they started with.
            const std::uint64_t from =
                now + kTimeInterleaveDepth - kTimeInterleaveDelay[i % kTimeInterleaveDepth];
            out[i] = interleaver.History[from % kTimeInterleaveDepth][i];
        }
    }
    // A sub-channel that leaves the multiplex starts afresh when it comes back.
    std::erase_if(FInterleavers, [&](const auto& entry) { return !present.contains(entry.first); });
    FPending.Msc.insert(FPending.Msc.end(), cif.begin(), cif.end());

    if (++FCifs < kCifsPerFrame) {
        return std::nullopt;
    }
    FCifs = 0;
    return std::move(FPending);
}

void TEtiEncoder::Reset() {
    FPending = {};
    FCifs = 0;
    FInterleavers.clear();
}
