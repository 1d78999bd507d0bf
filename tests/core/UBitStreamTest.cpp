#include "core/UBitStream.h"

#include <array>
#include <gtest/gtest.h>

TEST(BitStream, ReadsFieldsAcrossBytesAndStopsAtTheEnd) {
    std::array<std::uint8_t, 2> data{0xA5, 0x0F};
    TBitStream bits{std::span<std::uint8_t>(data)};
    EXPECT_EQ(bits.Read(4), 0xAu);
    EXPECT_EQ(bits.Read(8), 0x50u);
    EXPECT_EQ(bits.Read(4), 0xFu);
    EXPECT_TRUE(bits.Eof());
    EXPECT_EQ(bits.Position(), 16);
    EXPECT_EQ(bits.Read(8), 0u);
    EXPECT_EQ(bits.Read1(), 0u);
}

TEST(BitStream, ShortReadKeepsHighBitsAndZeroFillsTheRest) {
    std::array<std::uint8_t, 1> data{0x12};
    TBitStream bits{std::span<std::uint8_t>(data)};
    EXPECT_EQ(bits.Read(16), 0x1200u);
    std::array<std::uint8_t, 4> full{0xDE, 0xAD, 0xBE, 0xEF};
    TBitStream wide{std::span<std::uint8_t>(full)};
    EXPECT_EQ(wide.Read(32), 0xDEADBEEFu);
}

TEST(BitStream, ShowAndSkipMoveAsDocumented) {
    std::array<std::uint8_t, 3> data{0b10110000, 0, 0};
    TBitStream bits{std::span<std::uint8_t>(data)};
    EXPECT_EQ(bits.Show(3), 0b101u);
    EXPECT_EQ(bits.Show(3), 0b101u);
    EXPECT_EQ(bits.Position(), 0);
    bits.Skip(11);
    EXPECT_EQ(bits.ByteIndex(), 1);
    EXPECT_EQ(bits.BitsLeft(), 5);
    bits.Skip(5);
    EXPECT_EQ(bits.BitsLeft(), 8);
    EXPECT_EQ(bits.ByteIndex(), 2);
    bits.Skip(100); // far past the end: later reads see the end, nothing is touched
    EXPECT_TRUE(bits.Eof());
    EXPECT_EQ(bits.Read(8), 0u);
}

TEST(BitStream, WritesAndAlignsInPlace) {
    std::array<std::uint8_t, 2> config{};
    TBitStream bits{std::span<std::uint8_t>(config)};
    for (const auto& [count, value] : std::array<std::pair<int, std::uint32_t>, 6>{
             {{5, 2}, {4, 3}, {4, 2}, {1, 0}, {1, 0}, {1, 0}}}) {
        bits.Write(count, value);
    }
    EXPECT_EQ(bits.Position(), 16);
    EXPECT_EQ(config, (std::array<std::uint8_t, 2>{0x11, 0x90}));
    bits.Write(8, 0xFF); // at the end: dropped
    EXPECT_EQ(config[1], 0x90);

    std::array<std::uint8_t, 2> buffer{0xFF, 0x00};
    TBitStream align{std::span<std::uint8_t>(buffer)};
    align.Align0();
    EXPECT_EQ(buffer[0], 0xFF);
    (void)align.Read(3);
    align.Align0();
    EXPECT_EQ(buffer[0], 0xE0);
    align.Write(2, 0);
    align.Align1();
    EXPECT_EQ(buffer[1], 0x3F);
    EXPECT_TRUE(align.Eof());
}
