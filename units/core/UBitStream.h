#pragma once

#include <cstdint>
#include <span>

// Reads and writes bit fields of 0..32 bits, most significant bit first, in a caller-owned
// buffer. Never allocates and never touches a byte outside the buffer: reads past the end
// yield zero bits, writes there are dropped.
class TBitStream {
public:
    explicit TBitStream(std::span<std::uint8_t> buffer);
    // Read-only use; Write and the Align0/Align1 helpers must not be called on such a stream.
    explicit TBitStream(std::span<const std::uint8_t> buffer);

    // Consumes count bits and returns them right-aligned; missing low bits read as 0.
    [[nodiscard]] std::uint32_t Read(std::int32_t count);
    [[nodiscard]] std::uint32_t Read1();
    [[nodiscard]] std::uint32_t Show(std::int32_t count);
    // Moves on without an end test; later reads then see EOF.
    void Skip(std::int32_t count);
    void Write(std::int32_t count, std::uint32_t bits);
    void Align();
    void Align0();
    void Align1();

    [[nodiscard]] std::int64_t Position() const { return (FIndex - FStart) * 8 - FBitsLeft + 8; }
    // EOF in the broadcast sense; named Eof because EOF is a C macro.
    [[nodiscard]] bool Eof() const { return FIndex >= FEnd; }
    [[nodiscard]] std::int32_t BitsLeft() const { return FBitsLeft; }
    [[nodiscard]] std::int64_t ByteIndex() const { return FIndex - FStart; }

private:
    std::uint8_t* FIndex;
    std::uint8_t* FStart;
    std::uint8_t* FEnd;
    std::int32_t FBitsLeft = 8;
};
