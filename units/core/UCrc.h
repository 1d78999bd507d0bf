#pragma once

#include <array>
#include <cstdint>
#include <span>

// A 16-bit CRC, most significant bit first, computed with a 256-entry table. One instance per
// parameter set; the named instances below are the ones the DAB parts share. Immutable after
// construction, so any thread may use them.
class TCrc16 {
public:
    // polynomial without its x^16 term; init presets the register; invert complements the
    // result (the value as transmitted).
    constexpr TCrc16(std::uint16_t polynomial, std::uint16_t init, bool invert)
        : FInit(init), FXorOut(invert ? 0xFFFF : 0x0000), FTable(MakeTable(polynomial)) {}

    // One byte into a running register (no preset, no final inversion).
    [[nodiscard]] constexpr std::uint16_t Update(std::uint16_t crc, std::uint8_t byte) const {
        return static_cast<std::uint16_t>((crc << 8) ^ FTable[((crc >> 8) ^ byte) & 0xFF]);
    }
    // The CRC of data as it is sent: preset, all bytes, final inversion when configured.
    [[nodiscard]] std::uint16_t Compute(std::span<const std::uint8_t> data) const;
    // True when the last two bytes (most significant first) are the CRC of the ones before.
    [[nodiscard]] bool Check(std::span<const std::uint8_t> dataWithCrc) const;

private:
    static constexpr std::array<std::uint16_t, 256> MakeTable(std::uint16_t polynomial) {
        std::array<std::uint16_t, 256> table{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t crc = i << 8;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 0x8000) != 0 ? (crc << 1) ^ polynomial : crc << 1;
            }
            table[i] = static_cast<std::uint16_t>(crc);
        }
        return table;
    }

    std::uint16_t FInit;
    std::uint16_t FXorOut;
    std::array<std::uint16_t, 256> FTable;
};

// CRC-16 CCITT (x^16 + x^12 + x^5 + 1), preset 0xFFFF, sent inverted: FIBs, ETI headers and
// main streams, PAD data groups.
extern const TCrc16 kCrc16Ccitt;
// The DAB+ super-frame firecode (x^16 + x^14 + x^13 + x^12 + x^11 + x^5 + x^3 + x^2 + x + 1),
// preset 0, not inverted.
extern const TCrc16 kDabPlusFirecode;
