#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "rtkdab/UDabTables.h"

// The coded bits of one transmission frame, one bit (0 or 1) per byte, in the order they are
// mapped to the QPSK symbols.
struct THardFrameBits {
    std::vector<std::uint8_t> Fic; // kFicBitsPerFrame: four FIB groups
    std::vector<std::uint8_t> Msc; // kMscBitsPerFrame: four CIFs
};

// The channel coder of the test transmitter: ETI-NI frames in, coded frames out. The
// sub-channel organisation comes from each frame's STC (start address, TPL, STL), not from the
// FIC it carries, so a recording codes exactly as it was multiplexed. Each sub-channel is
// scrambled, convolutionally coded, punctured and time interleaved over 16 CIFs (starting from
// an all-zero history); CUs no sub-channel uses are sent as zeros.
//
// Threads: one at a time.
class TEtiEncoder {
public:
    // Takes one frame; every fourth accepted frame completes a transmission frame. A frame
    // that does not parse is dropped and does not count.
    [[nodiscard]] std::optional<THardFrameBits> Push(std::span<const std::uint8_t> etiFrame);
    void Reset();

private:
    struct TInterleaver {
        TSubChannelOrg Org;
        std::array<std::vector<std::uint8_t>, 16> History; // coded CIFs, by CIF number % 16
        std::uint64_t Cif = 0;
    };

    THardFrameBits FPending;
    int FCifs = 0;
    std::map<std::uint8_t, TInterleaver> FInterleavers;
};
