/*
 * Turns one DAB+ audio super frame into a run of ADTS frames. ReadSuperframeFormat checks the
 * firecode, reads the header byte and the table of access-unit start addresses, and checks that
 * table. UnpackSuperframe cuts each unit out without its 2 CRC bytes, passes it to the callback
 * and appends it behind a header from AdtsHeader. The TSuperframeFormat that ReadSuperframeFormat
 * returns is the only state passed between them.
 */
#include "dab/USuperframe.h"

#include "core/UCrc.h"

bool CheckFirecode(std::span<const std::uint8_t> data) {
    if (data.size() < 11) {
        return false;
    }
    // The firecode protects bytes 2..10 and is sent in front of them.
    const auto sent = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    return sent == kDabPlusFirecode.Compute(data.subspan(2, 9));
}

std::optional<TSuperframeFormat> ReadSuperframeFormat(std::span<const std::uint8_t> data) {
    if (data.empty() || data.size() % 110 != 0 || !CheckFirecode(data)) {
        return std::nullopt;
    }
    TSuperframeFormat f;
    const std::uint8_t h = data[2];
    f.DacRate = (h >> 6) & 1;
    f.SbrFlag = (h >> 5) & 1;
    f.AacChannelMode = (h >> 4) & 1;
    f.PsFlag = (h >> 3) & 1;
    f.MpegSurroundConfig = h & 7;
    // The first unit starts right after the header byte and the 12-bit start addresses of the
    // other units. For example, 2 units need one address (rounded up to 2 bytes), so 3 + 2 = 5; 4
    // units need three (4.5 bytes), so 8; 3 units start at 6 and 6 units at 11.
    if (f.DacRate == 0) {
        f.NumAus = f.SbrFlag ? 2 : 4;
        f.AuStart[0] = f.SbrFlag ? 5 : 8;
        f.SamplingFrequencyIndex = f.SbrFlag ? 8 : 5;
    } else {
        f.NumAus = f.SbrFlag ? 3 : 6;
        f.AuStart[0] = f.SbrFlag ? 6 : 11;
        f.SamplingFrequencyIndex = f.SbrFlag ? 6 : 3;
    }
    if (f.MpegSurroundConfig == 1) {
        f.Channels = 6;
    } else if (f.SbrFlag && !f.AacChannelMode && f.PsFlag) {
        f.Channels = 2;
    } else {
        f.Channels = f.AacChannelMode ? 2 : 1;
    }
    // Addresses are packed two to every 3 bytes: odd k takes the first 12 bits of its triple and
    // even k the last 12. So k = 1 and 2 read bytes 3..5, and k = 3 and 4 read bytes 6..8.
    for (std::size_t k = 1; k < f.NumAus; ++k) {
        const std::size_t pos = 3 + (k - 1) / 2 * 3;
        f.AuStart[k] =
            (k % 2 == 1)
                ? static_cast<std::uint16_t>((data[pos] << 4) | (data[pos + 1] >> 4))
                : static_cast<std::uint16_t>(((data[pos + 1] & 0x0F) << 8) | data[pos + 2]);
    }
    // With this end marker, unit k always spans AuStart[k] to AuStart[k + 1], the last unit
    // included.
    f.AuStart[f.NumAus] = static_cast<std::uint16_t>(data.size());
    // Every unit must hold at least its CRC and lie inside the frame, in order.
    for (std::size_t k = 0; k < f.NumAus; ++k) {
        // Requiring at least 2 bytes per unit means UnpackSuperframe's subtraction of the CRC
        // length cannot wrap around.
        if (f.AuStart[k + 1] < f.AuStart[k] + 2u || f.AuStart[k + 1] > data.size()) {
            return std::nullopt;
        }
    }
    return f;
}

std::array<std::uint8_t, 7> AdtsHeader(std::size_t payloadLength, std::uint8_t sfIndex,
                                       std::uint8_t channelConfig) {
    // The 13-bit ADTS frame length counts the 7 header bytes as well as the payload.
    const auto frameLength = static_cast<std::uint32_t>(payloadLength + 7) & 0x1FFF;
    constexpr std::uint32_t kProfileLc = 1; // profile field = object type - 1
    constexpr std::uint32_t kFullness = 0x7FF;
    // The bytes are the 0xFFF sync word, then MPEG-4 with no CRC, then profile, sampling index and
    // the 3-bit channel configuration split across bytes 2 and 3. The buffer fullness of 0x7FF
    // marks a variable bit rate.
    return {0xFF,
            0xF1,
            static_cast<std::uint8_t>((kProfileLc << 6) | ((sfIndex & 0x0F) << 2) |
                                      ((channelConfig >> 2) & 1)),
            static_cast<std::uint8_t>(((channelConfig & 3) << 6) | (frameLength >> 11)),
            static_cast<std::uint8_t>((frameLength >> 3) & 0xFF),
            static_cast<std::uint8_t>(((frameLength & 7) << 5) | (kFullness >> 6)),
            static_cast<std::uint8_t>(((kFullness & 0x3F) << 2))};
}

bool UnpackSuperframe(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& target,
                      const TOnAccessUnit& onAccessUnit) {
    const auto format = ReadSuperframeFormat(data);
    if (!format) {
        return false;
    }
    for (std::size_t k = 0; k < format->NumAus; ++k) {
        const auto au =
            data.subspan(format->AuStart[k], format->AuStart[k + 1] - format->AuStart[k] - 2u);
        // The callback is optional; the ADTS output is written either way.
        if (onAccessUnit) {
            onAccessUnit(au, format->Channels, format->SamplingFrequencyIndex);
        }
        const auto header = AdtsHeader(au.size(), format->SamplingFrequencyIndex, format->Channels);
        target.insert(target.end(), header.begin(), header.end());
        target.insert(target.end(), au.begin(), au.end());
    }
    return true;
}
