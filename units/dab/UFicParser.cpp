/*
 * Builds a table of DAB sub-channels and their labels from FIC data. AddFibs cuts the input into
 * 32-byte FIBs, and AddPacket drops those failing the CRC check and walks their FIGs. It passes
 * type 0 extensions 1 and 2 to DecodeSubChannels and DecodeServices, and type 1 to DecodeFig1.
 * These fill FChannels, indexed by SubChId, and FFullLabels under FLock, which the getters also
 * take. Once CheckCompleted sets FCompleted, further FIBs are ignored until Reset.
 */
#include "dab/UFicParser.h"

#include <algorithm>
#include <cstdio>

#include "core/UCrc.h"
#include "dab/UDabLabel.h"

namespace {

constexpr std::array<std::uint16_t, 64> kUepSizes = {
    16,  21,  24,  29,  35,  24,  29,  35,  42,  52,  29,  35,  42,  52,  32,  42,
    48,  58,  70,  40,  52,  58,  70,  84,  48,  58,  70,  84,  104, 58,  70,  84,
    104, 64,  84,  96,  116, 140, 80,  104, 116, 140, 168, 96,  116, 140, 168, 208,
    116, 140, 168, 208, 232, 128, 168, 192, 232, 280, 160, 208, 280, 192, 280, 416};

} // namespace

// Masks to the low six bits so any index stays within the 64 entries.
std::uint16_t UepSubChannelSize(std::uint8_t tableIndex) {
    return kUepSizes[tableIndex & 0x3F];
}

// Pads to four hex digits: 0x12 gives "0x0012" and 0x1234 gives "0x1234".
std::string SidText(std::uint32_t sid) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", sid);
    return text;
}

// Reads up to the first NUL; DecodeFig1 and Services pad the fixed array with NULs.
std::string TDabChannel::Name() const {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return TrimLabel(DropCutCharacter(std::string(name.begin(), end)));
}

std::string TFicParser::FullLabel(std::int32_t i) const {
    std::lock_guard lock(FLock);
    if (i < 0 || static_cast<std::size_t>(i) >= FFullLabels.size()) {
        return {};
    }
    return FFullLabels[static_cast<std::size_t>(i)];
}

TFicParser::TFicParser() {
    Reset(0);
}

// Keeps the frequency in every cleared entry, so services found later carry it.
void TFicParser::Reset(std::int32_t frequency) {
    std::lock_guard lock(FLock);
    FEnsemble.clear();
    for (auto& channel : FChannels) {
        channel = TDabChannel{};
        channel.frequency = frequency;
    }
    FDuplicates.fill(0);
    for (auto& label : FFullLabels) {
        label.clear();
    }
    FCompleted = false;
}

// A tail shorter than a FIB is dropped.
void TFicParser::AddFibs(std::span<const std::uint8_t> data) {
    while (data.size() >= kFibSize) {
        AddPacket(data.first(kFibSize));
        data = data.subspan(kFibSize);
    }
}

void TFicParser::AddPacket(std::span<const std::uint8_t> fib) {
    if (fib.size() < kFibSize) {
        return;
    }
    fib = fib.first(kFibSize);
    // Both counters run before the FCompleted check, so they keep counting after completion.
    ++FFibsReceived;
    if (!kCrc16Ccitt.Check(fib)) {
        return;
    }
    ++FFibsValid;
    std::lock_guard lock(FLock);
    if (FCompleted) {
        return;
    }
    std::size_t index = 0;
    // Bytes 0..29 hold FIGs and the last two the CRC. A header's low five bits give the FIG length
    // and its top three the type. A length of 0, or one reaching past byte 29 (a 0xFF header gives
    // 31), ends the walk; index 20 with length 9 still fits.
    while (index < 30) {
        const std::uint8_t header = fib[index];
        const std::size_t length = header & 0x1F;
        if (length == 0 || index + length > 29) {
            break;
        }
        const auto fig = fib.subspan(index + 1, length);
        switch (header >> 5) {
        case 0:
            DecodeFig0(fig);
            break;
        case 1:
            DecodeFig1(fig);
            break;
        default:
            break;
        }
        index += length + 1;
    }
}

void TFicParser::DecodeFig0(std::span<const std::uint8_t> fig) {
    // Only the current configuration of this ensemble with 16-bit SIds (C/N, OE, P/D all 0).
    if ((fig[0] & 0xE0) != 0) {
        return;
    }
    switch (fig[0] & 0x1F) {
    case 1:
        DecodeSubChannels(fig.subspan(1));
        break;
    case 2:
        DecodeServices(fig.subspan(1));
        break;
    default:
        break;
    }
}

// Each entry is 3 bytes (short form) or 4 (long form, flagged by the top bit of the third byte).
// It holds a six-bit SubChId and a ten-bit start address, then either a six-bit index into
// kUepSizes or option, protection and a ten-bit size. Example: 0x05 0x10 0x22 give SubChId 1,
// start address 272, short form, protect 34 and subchsz kUepSizes[34]. A long entry cut off at the
// end stops the loop.
void TFicParser::DecodeSubChannels(std::span<const std::uint8_t> data) {
    std::size_t i = 0;
    while (i + 3 <= data.size()) {
        const std::uint8_t subChId = data[i] >> 2;
        const auto startAddr = static_cast<std::uint16_t>(((data[i] & 0x03) << 8) | data[i + 1]);
        const bool longForm = (data[i + 2] & 0x80) != 0;
        if (longForm && i + 4 > data.size()) {
            break;
        }
        auto& entry = FChannels[subChId];
        entry.start_addr = startAddr;
        entry.uep_eep = longForm ? 1 : 0;
        if (longForm) {
            entry.option = (data[i + 2] >> 4) & 0x07;
            entry.protect = (data[i + 2] >> 2) & 0x03;
            entry.subchsz = static_cast<std::uint16_t>(((data[i + 2] & 0x03) << 8) | data[i + 3]);
            i += 4;
        } else {
            entry.option = 0;
            entry.protect = data[i + 2] & 0x3F;
            entry.subchsz = kUepSizes[entry.protect];
            i += 3;
        }
    }
}

// Each service is a 16-bit SId and a component count in the low four bits of its third byte,
// followed by 2-byte components. Only components whose top two bits are 0 are stored, keyed by
// their SubChId. FDuplicates counts how often a sub-channel is seen again, stopping at 255, and
// CheckCompleted looks at that count.
void TFicParser::DecodeServices(std::span<const std::uint8_t> data) {
    std::size_t i = 0;
    while (i + 3 <= data.size()) {
        const auto sid = static_cast<std::uint32_t>((data[i] << 8) | data[i + 1]);
        const std::size_t components = data[i + 2] & 0x0F;
        i += 3;
        for (std::size_t c = 0; c < components && i + 2 <= data.size(); ++c, i += 2) {
            if ((data[i] >> 6) != 0) {
                continue;
            }
            const std::uint8_t subChId = data[i + 1] >> 2;
            auto& entry = FChannels[subChId];
            if (entry.subchid == subChId && FDuplicates[subChId] != 255) {
                ++FDuplicates[subChId];
            }
            entry.sid = sid;
            entry.subchid = subChId;
            entry.ASCTy = data[i] & 0x3F;
            entry.ps = (data[i + 1] >> 1) & 1;
            entry.ca_flag = data[i + 1] & 1;
        }
    }
}

// The 16 label bytes are counted back from the end, leaving the last two, so the 19-byte minimum
// keeps the subspan in range. Only extension 0 (into FEnsemble) and extension 1 are used; charset
// is the top four bits of the first byte.
void TFicParser::DecodeFig1(std::span<const std::uint8_t> fig) {
    if (fig.size() < 19) {
        return;
    }
    const std::uint8_t charset = fig[0] >> 4;
    const auto label = fig.subspan(fig.size() - 18, 16);
    switch (fig[0] & 0x07) {
    case 0:
        FEnsemble = DabLabelToText(label, charset);
        break;
    case 1: {
        const auto sid = static_cast<std::uint32_t>((fig[1] << 8) | fig[2]);
        for (std::size_t i = 0; i < FChannels.size(); ++i) {
            auto& entry = FChannels[i];
            // A service label is stored only on a sub-channel known from both FIG 0/1 (subchsz
            // set) and FIG 0/2 (subchid equal to its index) with this SId. A label arriving
            // earlier is lost until it is repeated, and only the first matching sub-channel gets
            // it.
            if (entry.subchsz != 0 && entry.subchid == i && entry.sid == sid) {
                const auto text = DabLabelToText(label, charset);
                entry.name.fill('\0'); // a shorter new label must not keep the old one's tail
                std::copy_n(text.begin(), std::min(text.size(), entry.name.size()),
                            entry.name.begin());
                FFullLabels[i] = text;
                CheckCompleted();
                break;
            }
        }
        break;
    }
    default:
        break;
    }
}

// Returns early while any active, named entry has been counted fewer than 100 times, so FCompleted
// is set only when none is left. It runs only after a service label is stored.
void TFicParser::CheckCompleted() {
    for (std::size_t i = 0; i < FChannels.size(); ++i) {
        const auto& entry = FChannels[i];
        if (entry.subchsz != 0 && entry.subchid == i && entry.name[0] != 0 &&
            FDuplicates[i] < 100) {
            return;
        }
    }
    FCompleted = true;
}

TDabChannel TFicParser::GetChannel(std::int32_t i) const {
    std::lock_guard lock(FLock);
    if (i < 0 || i >= static_cast<std::int32_t>(FChannels.size())) {
        return TDabChannel{};
    }
    return FChannels[static_cast<std::size_t>(i)];
}

std::string TFicParser::Ensemble() const {
    std::lock_guard lock(FLock);
    return FEnsemble;
}

// Lists only entries with a size and a matching subchid. One lacking either label gets its SId
// text, e.g. "0x1234", as both its name and its label.
std::vector<std::pair<TDabChannel, std::string>> TFicParser::Services() const {
    std::lock_guard lock(FLock);
    std::vector<std::pair<TDabChannel, std::string>> services;
    for (std::size_t i = 0; i < FChannels.size(); ++i) {
        TDabChannel channel = FChannels[i];
        if (channel.subchsz == 0 || channel.subchid != i) {
            continue;
        }
        std::string label = FFullLabels[i];
        if (channel.name[0] == 0 || label.empty()) {
            label = SidText(channel.sid);
            channel.name.fill('\0');
            std::copy_n(label.begin(), std::min(label.size(), channel.name.size()),
                        channel.name.begin());
        }
        services.emplace_back(channel, std::move(label));
    }
    return services;
}
