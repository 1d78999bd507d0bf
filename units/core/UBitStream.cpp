#include "core/UBitStream.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 33> kMasks = [] {
    std::array<std::uint32_t, 33> masks{};
    for (std::size_t n = 0; n < masks.size(); ++n) {
        masks[n] = n == 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << n) - 1;
    }
    return masks;
}();

} // namespace

TBitStream::TBitStream(std::span<std::uint8_t> buffer)
    : FIndex(buffer.data()), FStart(buffer.data()), FEnd(buffer.data() + buffer.size()) {}

// The const overload never writes through these pointers: only Write/Align0/Align1 do.
TBitStream::TBitStream(std::span<const std::uint8_t> buffer)
    : TBitStream(std::span<std::uint8_t>(const_cast<std::uint8_t*>(buffer.data()), buffer.size())) {
}

std::uint32_t TBitStream::Read(std::int32_t count) {
    std::uint32_t result = 0;
    if (count > 32) {
        count = 32;
    }
    while (count > 0 && !Eof()) {
        const std::uint32_t byte = *FIndex;
        if (count <= FBitsLeft) {
            result |= (byte >> (FBitsLeft - count)) & kMasks[static_cast<std::size_t>(count)];
            FBitsLeft -= count;
            if (FBitsLeft == 0) {
                ++FIndex;
                FBitsLeft = 8;
            }
            return result;
        }
        result |= (byte & kMasks[static_cast<std::size_t>(FBitsLeft)]) << (count - FBitsLeft);
        count -= FBitsLeft;
        ++FIndex;
        FBitsLeft = 8;
    }
    return result;
}

std::uint32_t TBitStream::Read1() {
    return Read(1);
}

std::uint32_t TBitStream::Show(std::int32_t count) {
    auto* index = FIndex;
    const auto bitsLeft = FBitsLeft;
    const auto result = Read(count);
    FIndex = index;
    FBitsLeft = bitsLeft;
    return result;
}

void TBitStream::Skip(std::int32_t count) {
    if (count <= 0) {
        return;
    }
    // Pointer arithmetic past FEnd is avoided: the position is clamped to FEnd, where every
    // later access sees EOF exactly as it would further on.
    const std::int64_t bitPos = Position() + count;
    const std::int64_t size = FEnd - FStart;
    if (bitPos / 8 >= size) {
        FIndex = FEnd;
        FBitsLeft = 8;
        return;
    }
    FIndex = FStart + bitPos / 8;
    FBitsLeft = 8 - static_cast<std::int32_t>(bitPos % 8);
}

void TBitStream::Write(std::int32_t count, std::uint32_t bits) {
    for (std::int32_t i = count > 32 ? 31 : count - 1; i >= 0 && !Eof(); --i) {
        const auto mask = static_cast<std::uint8_t>(1u << (FBitsLeft - 1));
        if ((bits >> i) & 1u) {
            *FIndex |= mask;
        } else {
            *FIndex &= static_cast<std::uint8_t>(~mask);
        }
        if (--FBitsLeft == 0) {
            ++FIndex;
            FBitsLeft = 8;
        }
    }
}

void TBitStream::Align() {
    if (FBitsLeft != 8) {
        ++FIndex;
        FBitsLeft = 8;
    }
}

void TBitStream::Align0() {
    if (FBitsLeft != 8) {
        Write(FBitsLeft, 0);
    }
}

void TBitStream::Align1() {
    while (FBitsLeft != 8 && !Eof()) {
        Write(1, 1);
    }
}
