#include "core/UCrc.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Bit by bit, as the generator polynomials are written down: the reference for the tables.
std::uint16_t BitwiseCrc(std::span<const std::uint8_t> data, std::uint16_t polynomial,
                         std::uint16_t init) {
    std::uint16_t crc = init;
    for (const auto byte : data) {
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ polynomial
                                                                 : crc << 1);
        }
    }
    return crc;
}

} // namespace

TEST(Crc, NamedInstancesGiveTheCatalogueCheckValues) {
    const auto check = Bytes("123456789");
    // CRC-16/GENIBUS: preset 0xFFFF, inverted; the DAB FIB/PAD/ETI CRC.
    EXPECT_EQ(kCrc16Ccitt.Compute(check), 0xD64E);
    EXPECT_EQ(kDabPlusFirecode.Compute(check), BitwiseCrc(check, 0x782F, 0));
    std::vector<std::uint8_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    EXPECT_EQ(kDabPlusFirecode.Compute(all), BitwiseCrc(all, 0x782F, 0));
    EXPECT_EQ(kCrc16Ccitt.Compute(all),
              static_cast<std::uint16_t>(~BitwiseCrc(all, 0x1021, 0xFFFF)));
    EXPECT_EQ(kCrc16Ccitt.Compute({}), 0x0000);
}

TEST(Crc, CheckAcceptsTheAppendedCrcAndRejectsAnyFlippedBit) {
    auto data = Bytes("Tunelark FIB payload, 30 bytes");
    const auto crc = kCrc16Ccitt.Compute(data);
    data.push_back(static_cast<std::uint8_t>(crc >> 8));
    data.push_back(static_cast<std::uint8_t>(crc));
    EXPECT_TRUE(kCrc16Ccitt.Check(data));
    for (std::size_t bit = 0; bit < data.size() * 8; ++bit) {
        auto bad = data;
        bad[bit / 8] = static_cast<std::uint8_t>(bad[bit / 8] ^ (1u << (bit % 8)));
        EXPECT_FALSE(kCrc16Ccitt.Check(bad)) << "bit " << bit;
    }
    EXPECT_FALSE(kCrc16Ccitt.Check(std::span(data).first(1)));
    EXPECT_FALSE(kCrc16Ccitt.Check({}));
}

TEST(Crc, CustomParametersAndRunningUpdate) {
    // CRC-16/XMODEM: the same generator, preset 0, not inverted.
    constexpr TCrc16 xmodem(0x1021, 0x0000, false);
    const auto check = Bytes("123456789");
    EXPECT_EQ(xmodem.Compute(check), 0x31C3);
    std::uint16_t running = 0;
    for (const auto byte : check) {
        running = xmodem.Update(running, byte);
    }
    EXPECT_EQ(running, 0x31C3);
}
