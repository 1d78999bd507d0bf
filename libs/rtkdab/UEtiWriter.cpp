#include "rtkdab/UEtiWriter.h"

#include <algorithm>

#include "core/UCrc.h"

namespace {

// ERR and FSYNC, FC, EOH, EOF, TIST.
constexpr std::size_t kFixedBytes = 4 + 4 + 4 + 4 + 4;

void PutCrc(std::uint8_t* at, std::uint16_t crc) {
    at[0] = static_cast<std::uint8_t>(crc >> 8);
    at[1] = static_cast<std::uint8_t>(crc);
}

} // namespace

std::size_t WriteEtiFrame(std::uint8_t fct, std::span<const std::uint8_t> fic,
                          std::span<const TEtiSubChannel> subChannels,
                          std::span<std::uint8_t, kEtiFrameSize> frame) {
    std::size_t nst = 0;
    std::size_t dataBytes = 0;
    for (const auto& sub : subChannels) {
        const std::size_t size = sub.Stl * 8u;
        if (nst == 64 ||
            kFixedBytes + 4 * (nst + 1) + fic.size() + dataBytes + size > kEtiFrameSize) {
            break;
        }
        ++nst;
        dataBytes += size;
    }
    auto* f = frame.data();
    std::fill(frame.begin(), frame.end(), 0x55);
    f[0] = 0xFF;
    const bool even = (fct & 1) == 0;
    f[1] = even ? 0xF8 : 0x07;
    f[2] = even ? 0xC5 : 0x3A;
    f[3] = even ? 0x49 : 0xB6;
    // FL counts the 32-bit words of STC, EOH and MST.
    const std::size_t fl = nst + 1 + (fic.size() + dataBytes) / 4;
    f[4] = fct;
    f[5] = static_cast<std::uint8_t>((fic.empty() ? 0 : 0x80) | nst);
    f[6] = static_cast<std::uint8_t>(((fct & 7) << 5) | (1 << 3) | ((fl >> 8) & 7));
    f[7] = static_cast<std::uint8_t>(fl);
    std::size_t at = 8;
    for (std::size_t i = 0; i < nst; ++i) {
        const auto& sub = subChannels[i];
        f[at] = static_cast<std::uint8_t>((sub.SubChId << 2) | ((sub.StartAddress >> 8) & 3));
        f[at + 1] = static_cast<std::uint8_t>(sub.StartAddress);
        f[at + 2] = static_cast<std::uint8_t>((sub.Tpl << 2) | ((sub.Stl >> 8) & 3));
        f[at + 3] = static_cast<std::uint8_t>(sub.Stl);
        at += 4;
    }
    f[at] = 0; // MNSC
    f[at + 1] = 0;
    PutCrc(f + at + 2, kCrc16Ccitt.Compute(std::span<const std::uint8_t>(f + 4, at - 2)));
    at += 4;
    const std::size_t mst = at;
    std::copy(fic.begin(), fic.end(), f + at);
    at += fic.size();
    for (std::size_t i = 0; i < nst; ++i) {
        const auto& data = subChannels[i].Data;
        const std::size_t size = subChannels[i].Stl * 8u;
        std::copy_n(data.begin(), std::min(size, data.size()), f + at);
        std::fill(f + at + std::min(size, data.size()), f + at + size, 0);
        at += size;
    }
    PutCrc(f + at, kCrc16Ccitt.Compute(std::span<const std::uint8_t>(f + mst, at - mst)));
    std::fill(f + at + 2, f + at + 8, 0xFF); // RFU, then TIST: no time stamp
    return nst;
}
