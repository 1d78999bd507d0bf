#include "core/UCrc.h"

constinit const TCrc16 kCrc16Ccitt(0x1021, 0xFFFF, true);
constinit const TCrc16 kDabPlusFirecode(0x782F, 0x0000, false);

std::uint16_t TCrc16::Compute(std::span<const std::uint8_t> data) const {
    std::uint16_t crc = FInit;
    for (const auto byte : data) {
        crc = Update(crc, byte);
    }
    return static_cast<std::uint16_t>(crc ^ FXorOut);
}

bool TCrc16::Check(std::span<const std::uint8_t> dataWithCrc) const {
    if (dataWithCrc.size() < 2) {
        return false;
    }
    const auto n = dataWithCrc.size();
    const auto sent = static_cast<std::uint16_t>((dataWithCrc[n - 2] << 8) | dataWithCrc[n - 1]);
    return sent == Compute(dataWithCrc.first(n - 2));
}
