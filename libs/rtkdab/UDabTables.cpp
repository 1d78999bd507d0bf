#include "rtkdab/UDabTables.h"

#include <stdexcept>

namespace {

constexpr std::array<std::uint32_t, 24> kPunctureVectors = {
    0xC8888888, 0xC888C888, 0xC8C8C888, 0xC8C8C8C8, 0xCCC8C8C8, 0xCCC8CCC8, 0xCCCCCCC8, 0xCCCCCCCC,
    0xECCCCCCC, 0xECCCECCC, 0xECECECCC, 0xECECECEC, 0xEEECECEC, 0xEEECEEEC, 0xEEEEEEEC, 0xEEEEEEEE,
    0xFEEEEEEE, 0xFEEEFEEE, 0xFEFEFEEE, 0xFEFEFEFE, 0xFFFEFEFE, 0xFFFEFFFE, 0xFFFFFFFE, 0xFFFFFFFF,
};

// Sub-channel size, level, bit rate, L1..L4, PI1..PI4, padding bits.
constexpr std::array<TUepProfile, kUepProfiles> kUepTable = {{
    {16, 5, 32, {3, 4, 17, 0}, {5, 3, 2, 0}, 0},
    {21, 4, 32, {3, 3, 18, 0}, {11, 6, 5, 0}, 0},
    {24, 3, 32, {3, 4, 14, 3}, {15, 9, 6, 8}, 0},
    {29, 2, 32, {3, 4, 14, 3}, {22, 13, 8, 13}, 0},
    {35, 1, 32, {3, 5, 13, 3}, {24, 17, 12, 17}, 4},
    {24, 5, 48, {4, 3, 26, 3}, {5, 4, 2, 3}, 0},
    {29, 4, 48, {3, 4, 26, 3}, {9, 6, 4, 6}, 0},
    {35, 3, 48, {3, 4, 26, 3}, {15, 10, 6, 9}, 4},
    {42, 2, 48, {3, 4, 26, 3}, {24, 14, 8, 15}, 0},
    {52, 1, 48, {3, 5, 25, 3}, {24, 18, 13, 18}, 0},
    {29, 5, 56, {6, 10, 23, 3}, {5, 4, 2, 3}, 0},
    {35, 4, 56, {6, 10, 23, 3}, {9, 6, 4, 5}, 0},
    {42, 3, 56, {6, 12, 21, 3}, {16, 7, 6, 9}, 0},
    {52, 2, 56, {6, 10, 23, 3}, {23, 13, 8, 13}, 8},
    {32, 5, 64, {6, 9, 31, 2}, {5, 3, 2, 3}, 0},
    {42, 4, 64, {6, 9, 33, 0}, {11, 6, 5, 0}, 0},
    {48, 3, 64, {6, 12, 27, 3}, {16, 8, 6, 9}, 0},
    {58, 2, 64, {6, 10, 29, 3}, {23, 13, 8, 13}, 8},
    {70, 1, 64, {6, 11, 28, 3}, {24, 18, 12, 18}, 4},
    {40, 5, 80, {6, 10, 41, 3}, {6, 3, 2, 3}, 0},
    {52, 4, 80, {6, 10, 41, 3}, {11, 6, 5, 6}, 0},
    {58, 3, 80, {6, 11, 40, 3}, {16, 8, 6, 7}, 0},
    {70, 2, 80, {6, 10, 41, 3}, {23, 13, 8, 13}, 8},
    {84, 1, 80, {6, 10, 41, 3}, {24, 17, 12, 18}, 4},
    {48, 5, 96, {7, 9, 53, 3}, {5, 4, 2, 4}, 0},
    {58, 4, 96, {7, 10, 52, 3}, {9, 6, 4, 6}, 0},
    {70, 3, 96, {6, 12, 51, 3}, {16, 9, 6, 10}, 4},
    {84, 2, 96, {6, 10, 53, 3}, {22, 12, 9, 12}, 0},
    {104, 1, 96, {6, 13, 50, 3}, {24, 18, 13, 19}, 0},
    {58, 5, 112, {14, 17, 50, 3}, {5, 4, 2, 5}, 0},
    {70, 4, 112, {11, 21, 49, 3}, {9, 6, 4, 8}, 0},
    {84, 3, 112, {11, 23, 47, 3}, {16, 8, 6, 9}, 0},
    {104, 2, 112, {11, 21, 49, 3}, {23, 12, 9, 14}, 4},
    {64, 5, 128, {12, 19, 62, 3}, {5, 3, 2, 4}, 0},
    {84, 4, 128, {11, 21, 61, 3}, {11, 6, 5, 7}, 0},
    {96, 3, 128, {11, 22, 60, 3}, {16, 9, 6, 10}, 4},
    {116, 2, 128, {11, 21, 61, 3}, {22, 12, 9, 14}, 0},
    {140, 1, 128, {11, 20, 62, 3}, {24, 17, 13, 19}, 8},
    {80, 5, 160, {11, 19, 87, 3}, {5, 4, 2, 4}, 0},
    {104, 4, 160, {11, 23, 83, 3}, {11, 6, 5, 9}, 0},
    {116, 3, 160, {11, 24, 82, 3}, {16, 8, 6, 11}, 0},
    {140, 2, 160, {11, 21, 85, 3}, {22, 11, 9, 13}, 0},
    {168, 1, 160, {11, 22, 84, 3}, {24, 18, 12, 19}, 0},
    {96, 5, 192, {11, 20, 110, 3}, {6, 4, 2, 5}, 0},
    {116, 4, 192, {11, 22, 108, 3}, {10, 6, 4, 9}, 0},
    {140, 3, 192, {11, 24, 106, 3}, {16, 10, 6, 11}, 0},
    {168, 2, 192, {11, 20, 110, 3}, {22, 13, 9, 13}, 8},
    {208, 1, 192, {11, 21, 109, 3}, {24, 20, 13, 24}, 0},
    {116, 5, 224, {12, 22, 131, 3}, {8, 6, 2, 6}, 4},
    {140, 4, 224, {12, 26, 127, 3}, {12, 8, 4, 11}, 0},
    {168, 3, 224, {11, 20, 134, 3}, {16, 10, 7, 9}, 0},
    {208, 2, 224, {11, 22, 132, 3}, {24, 16, 10, 15}, 0},
    {232, 1, 224, {11, 24, 130, 3}, {24, 20, 12, 20}, 4},
    {128, 5, 256, {11, 24, 154, 3}, {6, 5, 2, 5}, 0},
    {168, 4, 256, {11, 24, 154, 3}, {12, 9, 5, 10}, 4},
    {192, 3, 256, {11, 27, 151, 3}, {16, 10, 7, 10}, 0},
    {232, 2, 256, {11, 22, 156, 3}, {24, 14, 10, 13}, 8},
    {280, 1, 256, {11, 26, 152, 3}, {24, 19, 14, 18}, 4},
    {160, 5, 320, {11, 26, 200, 3}, {8, 5, 2, 6}, 4},
    {208, 4, 320, {11, 25, 201, 3}, {13, 9, 5, 10}, 8},
    {280, 2, 320, {11, 26, 200, 3}, {24, 17, 9, 17}, 0},
    {192, 5, 384, {11, 27, 247, 3}, {8, 6, 2, 7}, 0},
    {280, 3, 384, {11, 24, 250, 3}, {16, 9, 7, 10}, 4},
    {416, 1, 384, {12, 28, 245, 3}, {24, 20, 14, 23}, 8},
}};

// Options A (levels 1..4) then B (levels 1..4).
constexpr std::array<TEepProfile, 8> kEepTable = {{
    {12, 8, 6, -3, 0, 3, 24, 23},
    {8, 8, 2, -3, 4, 3, 14, 13},
    {6, 8, 6, -3, 0, 3, 8, 7},
    {4, 8, 4, -3, 2, 3, 3, 2},
    {27, 32, 24, -3, 0, 3, 10, 9},
    {21, 32, 24, -3, 0, 3, 6, 5},
    {18, 32, 24, -3, 0, 3, 4, 3},
    {15, 32, 24, -3, 0, 3, 2, 1},
}};

constexpr int kPrbsBytes = kEnergyDispersalMaxBytes;

std::array<std::uint8_t, kPrbsBytes> MakePrbs() {
    std::array<std::uint8_t, kPrbsBytes> bytes{};
    unsigned reg = 0x1FF;
    for (auto& byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            const unsigned out = ((reg >> 8) ^ (reg >> 4)) & 1U;
            reg = ((reg << 1) | out) & 0x1FFU;
            byte = static_cast<std::uint8_t>((byte << 1) | out);
        }
    }
    return bytes;
}

} // namespace

std::uint32_t PunctureVector(int index) {
    if (index < 1 || index > 24) {
        throw std::out_of_range("puncturing vector index");
    }
    return kPunctureVectors[static_cast<std::size_t>(index - 1)];
}

int TPuncturePlan::InfoBits() const {
    int bits = 0;
    for (const auto& part : Parts) {
        bits += part.Blocks * kBlockInfoBits;
    }
    return bits;
}

int TPuncturePlan::CodedBits() const {
    int bits = kTailKeptBits + PaddingBits;
    for (const auto& part : Parts) {
        if (part.Blocks > 0) {
            bits += part.Blocks * 4 * (8 + part.Pi);
        }
    }
    return bits;
}

TPuncturePlan FicPuncturePlan() {
    TPuncturePlan plan;
    plan.Parts[0] = {21, 16};
    plan.Parts[1] = {3, 15};
    return plan;
}

std::span<const TUepProfile, kUepProfiles> UepProfiles() {
    return kUepTable;
}

const TEepProfile& EepProfile(int option, int level) {
    if (option < 0 || option > 1 || level < 1 || level > 4) {
        throw std::out_of_range("EEP profile");
    }
    return kEepTable[static_cast<std::size_t>(option * 4 + level - 1)];
}

TPuncturePlan EepPlan(int option, int level, int n) {
    TPuncturePlan plan;
    if (option == 0 && level == 2 && n == 1) {
        plan.Parts[0] = {5, 13};
        plan.Parts[1] = {1, 12};
        return plan;
    }
    const auto& profile = EepProfile(option, level);
    plan.Parts[0] = {profile.L1PerN * n + profile.L1Offset, profile.Pi1};
    plan.Parts[1] = {profile.L2PerN * n + profile.L2Offset, profile.Pi2};
    return plan;
}

std::optional<TSubChannelCoding> SubChannelCoding(const TSubChannelOrg& org) {
    if (!org.LongForm) {
        if (org.UepIndex >= kUepProfiles) {
            return std::nullopt;
        }
        const auto& row = kUepTable[org.UepIndex];
        TSubChannelCoding coding;
        coding.BitRate = row.BitRate;
        for (std::size_t i = 0; i < 4; ++i) {
            coding.Plan.Parts[i] = {row.L[i], row.Pi[i]};
        }
        coding.Plan.PaddingBits = row.PaddingBits;
        return coding;
    }
    if (org.Option > 1 || org.Level > 3) {
        return std::nullopt;
    }
    const auto& profile = EepProfile(org.Option, org.Level + 1);
    if (org.SizeCu == 0 || org.SizeCu % profile.SizePerN != 0) {
        return std::nullopt;
    }
    const int n = org.SizeCu / profile.SizePerN;
    return TSubChannelCoding{profile.RatePerN * n, EepPlan(org.Option, org.Level + 1, n)};
}

std::uint8_t EtiTpl(const TSubChannelOrg& org) {
    if (org.LongForm) {
        return static_cast<std::uint8_t>(0x20 | ((org.Option & 7) << 2) | (org.Level & 3));
    }
    const int level = org.UepIndex < kUepProfiles ? kUepTable[org.UepIndex].Level : 1;
    return static_cast<std::uint8_t>(0x10 | (level - 1));
}

std::optional<TSubChannelOrg> OrgFromEti(std::uint8_t id, std::uint16_t startCu, std::uint8_t tpl,
                                         std::uint16_t stl) {
    // STL counts 64-bit words per 24 ms: 3 bytes per kbit/s.
    if (stl == 0 || (stl * 8) % 3 != 0) {
        return std::nullopt;
    }
    const int bitRate = stl * 8 / 3;
    TSubChannelOrg org;
    org.Id = id;
    org.StartCu = startCu;
    if ((tpl & 0x20) != 0) {
        org.LongForm = true;
        org.Option = static_cast<std::uint8_t>((tpl >> 2) & 7);
        org.Level = static_cast<std::uint8_t>(tpl & 3);
        if (org.Option > 1) {
            return std::nullopt;
        }
        const auto& profile = EepProfile(org.Option, org.Level + 1);
        if (bitRate % profile.RatePerN != 0) {
            return std::nullopt;
        }
        org.SizeCu = static_cast<std::uint16_t>(bitRate / profile.RatePerN * profile.SizePerN);
        return org;
    }
    const int level = (tpl & 7) + 1;
    for (int i = 0; i < kUepProfiles; ++i) {
        const auto& row = kUepTable[static_cast<std::size_t>(i)];
        if (row.BitRate == bitRate && row.Level == level) {
            org.UepIndex = static_cast<std::uint8_t>(i);
            org.SizeCu = row.SizeCu;
            return org;
        }
    }
    return std::nullopt;
}

std::span<const std::uint8_t> EnergyDispersalBytes() {
    static const auto prbs = MakePrbs();
    return prbs;
}
