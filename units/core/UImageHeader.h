#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The dimensions of a picture from its header, read without decoding it, so that a picture from
// outside (a logo, an artist picture, a slide, a map tile) can be refused before a decoder
// allocates its pixels. Any thread; no allocation.

// A picture from outside has at most this many pixels (16 MiB decoded at 4 bytes a pixel);
// one whose header announces more is refused undecoded.
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{2048} * 2048;

struct TImageHeader {
    enum class TStatus {
        Incomplete, // a known format whose dimensions lie beyond the bytes given so far
        Unknown,    // not a PNG, JPEG, GIF, WebP or BMP picture, or a damaged header
        Known,      // Width and Height hold the dimensions (both at least 1)
    };
    TStatus Status = TStatus::Incomplete;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;

    [[nodiscard]] std::uint64_t Pixels() const { return std::uint64_t{Width} * Height; }
};

// Reads the header of a PNG, JPEG (baseline, progressive or lossless), GIF (its logical
// screen), WebP (lossy, lossless or extended) or BMP picture from its first bytes.
[[nodiscard]] TImageHeader ReadImageHeader(std::span<const std::uint8_t> bytes);

// True when bytes hold a picture in one of those formats of at most maxPixels pixels.
[[nodiscard]] bool IsPictureWithinBounds(std::span<const std::uint8_t> bytes,
                                         std::uint64_t maxPixels = kMaxPicturePixels);
