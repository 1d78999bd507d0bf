#include "dab/UFicParser.h"

#include <algorithm>

namespace {

constexpr std::array<std::uint16_t, 64> kUepSizes = {
    16,  21,  24,  29,  35,  24,  29,  35,  42,  52,  29,  35,  42,  52,  32,  42,
    48,  58,  70,  40,  52,  58,  70,  84,  48,  58,  70,  84,  104, 58,  70,  84,
    104, 64,  84,  96,  116, 140, 80,  104, 116, 140, 168, 96,  116, 140, 168, 208,
    116, 140, 168, 208, 232, 128, 168, 192, 232, 280, 160, 208, 280, 192, 280, 416};

// EBU Latin (reduced) for bytes 0x20..0xFF.
constexpr std::array<std::uint16_t, 224> kEbuLatin = {
    0x20, 0x21,  0x22, 0x23, 0xA4,  0x25,   0x26,  0x27,  0x28, 0x29, 0x2A, 0x2B,   0x2C, 0x2D,
    0x2E, 0x2F,  0x30, 0x31, 0x32,  0x33,   0x34,  0x35,  0x36, 0x37, 0x38, 0x39,   0x3A, 0x3B,
    0x3C, 0x3D,  0x3E, 0x3F, 0x40,  0x41,   0x42,  0x43,  0x44, 0x45, 0x46, 0x47,   0x48, 0x49,
    0x4A, 0x4B,  0x4C, 0x4D, 0x4E,  0x4F,   0x50,  0x51,  0x52, 0x53, 0x54, 0x55,   0x56, 0x57,
    0x58, 0x59,  0x5A, 0x5B, 0x5C,  0x5D,   0x3F,  0x5F,  0xA6, 0x61, 0x62, 0x63,   0x64, 0x65,
    0x66, 0x67,  0x68, 0x69, 0x6A,  0x6B,   0x6C,  0x6D,  0x6E, 0x6F, 0x70, 0x71,   0x72, 0x73,
    0x74, 0x75,  0x76, 0x77, 0x78,  0x79,   0x7A,  0x7B,  0x7C, 0x7D, 0xAF, 0x20,   0xE1, 0xE0,
    0xE9, 0xE8,  0xED, 0xEC, 0xF3,  0xF2,   0xFA,  0xF9,  0xD1, 0xC7, 0x53, 0xDF,   0x49, 0x3F,
    0xE2, 0xE4,  0xEA, 0xEB, 0xEE,  0xEF,   0xF4,  0xF6,  0xFB, 0xFC, 0xF1, 0xE7,   0x73, 0x67,
    0x69, 0x3F,  0xAA, 0x61, 0xA9,  0x2030, 0x47,  0x65,  0x6E, 0x6F, 0x70, 0x20AC, 0xA3, 0x24,
    0x3F, 0x3F,  0x3F, 0x3F, 0xBA,  0xB9,   0xB2,  0xB3,  0xB1, 0x49, 0x6E, 0x75,   0xB5, 0xBF,
    0xF7, 0xB0,  0xBC, 0xBD, 0xBE,  0xA7,   0xC1,  0xC0,  0xC9, 0xC8, 0xCD, 0xCC,   0xD3, 0xD2,
    0xDA, 0xD9,  0x52, 0x43, 0x160, 0x17D,  0xD0,  0x3F,  0xC2, 0xC4, 0xCA, 0xCB,   0xCE, 0xCF,
    0xD4, 0xD6,  0xDB, 0xDC, 0x72,  0x63,   0x161, 0x17E, 0x64, 0x3F, 0xC3, 0xC5,   0xC6, 0x152,
    0x79, 0xDD,  0xD5, 0xD8, 0xDE,  0x3F,   0x52,  0x43,  0x53, 0x5A, 0x54, 0xF0,   0xE3, 0xE5,
    0xE6, 0x153, 0x77, 0xFD, 0xF5,  0xF8,   0xFE,  0x3F,  0x72, 0x63, 0x73, 0x7A,   0x74, 0x6A};
static_assert(kEbuLatin[0xA9 - 0x20] == 0x20AC && kEbuLatin[0xFF - 0x20] == 0x6A);

constexpr std::array<std::uint16_t, 256> kCrcTable = [] {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}();

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Removes leading and trailing code points up to and including the space. Works on UTF-8
// bytes: every byte <= 0x20 is a whole code point.
std::string Trim(std::string text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

std::uint16_t UpdateCrc16(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t Crc16(std::span<const std::uint8_t> data) {
    std::uint16_t crc = 0xFFFF;
    for (const auto byte : data) {
        crc = UpdateCrc16(crc, byte);
    }
    return crc;
}

bool CheckCrc16(std::span<const std::uint8_t> dataWithCrc) {
    if (dataWithCrc.size() < 2) {
        return false;
    }
    const auto n = dataWithCrc.size();
    const auto sent = static_cast<std::uint16_t>((dataWithCrc[n - 2] << 8) | dataWithCrc[n - 1]);
    return static_cast<std::uint16_t>(~sent) == Crc16(dataWithCrc.first(n - 2));
}

std::uint16_t UepSubChannelSize(std::uint8_t tableIndex) {
    return kUepSizes[tableIndex & 0x3F];
}

std::string DabLabelToText(std::span<const std::uint8_t> bytes, std::uint8_t charset) {
    std::string text;
    text.reserve(bytes.size() * 2);
    if (charset == 15) {
        text.assign(bytes.begin(), bytes.end());
    } else if (charset == 4) {
        for (const auto b : bytes) {
            AppendUtf8(text, b);
        }
    } else {
        for (const auto b : bytes) {
            if (b >= 0x20) {
                AppendUtf8(text, kEbuLatin[b - 0x20]);
            }
        }
    }
    return Trim(std::move(text));
}

std::string TDabChannel::Name() const {
    const auto end = std::find(name.begin(), name.end(), '\0');
    return Trim(std::string(name.begin(), end));
}

TFicParser::TFicParser() {
    Reset(0);
}

void TFicParser::Reset(std::int32_t frequency) {
    std::lock_guard lock(FLock);
    FEnsemble.clear();
    for (auto& channel : FChannels) {
        channel = TDabChannel{};
        channel.frequency = frequency;
    }
    FDuplicates.fill(0);
    FCompleted = false;
}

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
    ++FFibsReceived;
    if (!CheckCrc16(fib)) {
        return;
    }
    ++FFibsValid;
    std::lock_guard lock(FLock);
    if (FCompleted) {
        return;
    }
    std::size_t index = 0;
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
            if (entry.subchsz != 0 && entry.subchid == i && entry.sid == sid) {
                const auto text = DabLabelToText(label, charset);
                std::copy_n(text.begin(), std::min(text.size(), entry.name.size()),
                            entry.name.begin());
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
