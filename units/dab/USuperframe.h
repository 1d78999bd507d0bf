#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The header of a DAB+ audio super frame (110 x N bytes, RS parity already removed).
struct TSuperframeFormat {
    std::uint8_t DacRate = 0;
    std::uint8_t SbrFlag = 0;
    std::uint8_t AacChannelMode = 0;
    std::uint8_t PsFlag = 0;
    std::uint8_t MpegSurroundConfig = 0;
    std::uint8_t NumAus = 0;
    std::uint8_t SamplingFrequencyIndex = 0; // of the AAC core: 3, 5, 6 or 8
    std::uint8_t Channels = 0;               // 1, 2 or 6
    std::array<std::uint16_t, 7> AuStart{};  // AuStart[NumAus] = end of the last unit
};

// Called once per access unit, without its 2 CRC bytes.
using TOnAccessUnit = std::function<void(std::span<const std::uint8_t> accessUnit,
                                         std::uint8_t channels, std::uint8_t sfIndex)>;

// True when bytes 0-1 are the firecode (CRC, generator 0x782F, preset 0) of bytes 2..10.
[[nodiscard]] bool CheckFirecode(std::span<const std::uint8_t> data);

// Reads and validates the header and the access-unit table; nullopt when the length is not
// a multiple of 110, the firecode fails or the table points outside the frame.
[[nodiscard]] std::optional<TSuperframeFormat>
ReadSuperframeFormat(std::span<const std::uint8_t> data);

// Appends one ADTS frame per access unit to target and calls onAccessUnit for each.
// A super frame that fails validation is dropped whole: nothing is written or called.
[[nodiscard]] bool UnpackSuperframe(std::span<const std::uint8_t> data,
                                    std::vector<std::uint8_t>& target,
                                    const TOnAccessUnit& onAccessUnit);

// The 7-byte ADTS header (AAC LC, no CRC) for a raw frame of payloadLength bytes.
[[nodiscard]] std::array<std::uint8_t, 7>
AdtsHeader(std::size_t payloadLength, std::uint8_t sfIndex, std::uint8_t channelConfig);
