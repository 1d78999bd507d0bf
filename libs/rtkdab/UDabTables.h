#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The fixed tables of DAB channel coding (mode-independent) and the description of a
// sub-channel's protection, shared by the receiver's frame decoder and the test transmitter.

// Puncturing vector PI_index (1..24): 32 positions, the first one in the most significant
// bit; a 1 keeps the mother-code bit at that position. PI_i keeps 8 + i of 32 bits.
[[nodiscard]] std::uint32_t PunctureVector(int index);
inline constexpr int kPunctureVectorBits = 32;
// The tail's vector: the 24 mother-code bits of the 6 tail bits, 12 of them kept.
inline constexpr std::uint32_t kTailPuncture = 0xCCCCCC;
inline constexpr int kTailCodedBits = 24;
inline constexpr int kTailKeptBits = 12;
// A puncturing block: 128 mother-code bits (32 information bits), PI applied four times.
inline constexpr int kBlockInfoBits = 32;
inline constexpr int kBlockCodedBits = 128;

// One part of a puncturing plan: Blocks consecutive blocks punctured with PI_Pi.
struct TPuncturePart {
    int Blocks = 0;
    int Pi = 0;
};

// How a stream of information bits is punctured after the rate-1/4 mother code: the parts in
// order, then the tail, then PaddingBits (sent as zeros, ignored on reception).
struct TPuncturePlan {
    std::array<TPuncturePart, 4> Parts{};
    int PaddingBits = 0;

    [[nodiscard]] int InfoBits() const;  // without the tail
    [[nodiscard]] int CodedBits() const; // as sent, tail and padding included
};

// The coding of the FIB groups: 3 FIBs (768 bits) into 2304 coded bits.
[[nodiscard]] TPuncturePlan FicPuncturePlan();

// One row of the unequal error protection table (short form), indexed by the table index.
struct TUepProfile {
    std::uint16_t SizeCu;
    std::uint8_t Level;    // 1 (strongest) .. 5
    std::uint16_t BitRate; // kbit/s
    std::array<std::uint8_t, 4> L;
    std::array<std::uint8_t, 4> Pi;
    std::uint8_t PaddingBits;
};
inline constexpr int kUepProfiles = 64;
[[nodiscard]] std::span<const TUepProfile, kUepProfiles> UepProfiles();

// Equal error protection (long form), by option (0 = A, 1 = B) and level (1..4): a sub-channel
// of n units has SizePerN * n CUs and carries RatePerN * n kbit/s; L1 = L1PerN * n + L1Offset,
// L2 = L2PerN * n + L2Offset.
struct TEepProfile {
    int SizePerN;
    int RatePerN;
    int L1PerN;
    int L1Offset;
    int L2PerN;
    int L2Offset;
    int Pi1;
    int Pi2;
};
[[nodiscard]] const TEepProfile& EepProfile(int option, int level);
// 2-A at 8 kbit/s (n = 1) has its own plan.
[[nodiscard]] TPuncturePlan EepPlan(int option, int level, int n);

// A sub-channel as FIG 0/1 or an ETI STC describes it.
struct TSubChannelOrg {
    std::uint8_t Id = 0;
    std::uint16_t StartCu = 0;
    std::uint16_t SizeCu = 0;
    bool LongForm = false;
    std::uint8_t UepIndex = 0; // short form
    std::uint8_t Option = 0;   // long form: 0 = A, 1 = B
    std::uint8_t Level = 0;    // long form: protection level field, 0..3 = level 1..4

    bool operator==(const TSubChannelOrg&) const = default;
};

// What coding a sub-channel uses; nullopt for a protection this system cannot decode (an
// unknown option, a size that is no multiple of the profile's unit, a reserved table index).
struct TSubChannelCoding {
    int BitRate = 0; // kbit/s; bytes per CIF = 3 * BitRate
    TPuncturePlan Plan;
};
[[nodiscard]] std::optional<TSubChannelCoding> SubChannelCoding(const TSubChannelOrg& org);

// The ETI TPL field of a sub-channel, and the sub-channel an ETI STC describes.
[[nodiscard]] std::uint8_t EtiTpl(const TSubChannelOrg& org);
[[nodiscard]] std::optional<TSubChannelOrg> OrgFromEti(std::uint8_t id, std::uint16_t startCu,
                                                       std::uint8_t tpl, std::uint16_t stl);

// Energy dispersal: the PRBS of x^9 + x^5 + 1 from the all-ones state, packed most significant
// bit first, as long as the longest sub-channel frame needs. Both directions XOR their bytes
// with its start.
inline constexpr int kEnergyDispersalMaxBytes = 6144;
[[nodiscard]] std::span<const std::uint8_t> EnergyDispersalBytes();

// Time interleaving: bit i of a sub-channel's coded frame goes out kTimeInterleaveDelay[i % 16]
// CIFs late; the receiver waits the rest of 15 CIFs.
inline constexpr std::array<std::uint8_t, 16> kTimeInterleaveDelay = {0, 8, 4, 12, 2, 10, 6, 14,
                                                                      1, 9, 5, 13, 3, 11, 7, 15};
inline constexpr int kTimeInterleaveDepth = 16;
