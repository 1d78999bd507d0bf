#include "core/UImageHeader.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

using TStatus = TImageHeader::TStatus;

std::uint32_t Big16(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t Big32(std::span<const std::uint8_t> b, std::size_t at) {
    return (Big16(b, at) << 16) | Big16(b, at + 2);
}
std::uint32_t Little16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t Little24(std::span<const std::uint8_t> b, std::size_t at) {
    return Little16(b, at) | (std::uint32_t{b[at + 2]} << 16);
}
std::uint32_t Little32(std::span<const std::uint8_t> b, std::size_t at) {
    return Little16(b, at) | (Little16(b, at + 2) << 16);
}

bool StartsWith(std::span<const std::uint8_t> b, std::string_view magic, std::size_t at = 0) {
    if (b.size() < at + magic.size()) {
        return false;
    }
    for (std::size_t i = 0; i < magic.size(); ++i) {
        if (b[at + i] != static_cast<std::uint8_t>(magic[i])) {
            return false;
        }
    }
    return true;
}

TImageHeader Sized(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) {
        return {TStatus::Unknown};
    }
    return {TStatus::Known, width, height};
}

TImageHeader Png(std::span<const std::uint8_t> b) {
    if (b.size() < 24) {
        return {TStatus::Incomplete};
    }
    if (!StartsWith(b, "IHDR", 12)) {
        return {TStatus::Unknown};
    }
    return Sized(Big32(b, 16), Big32(b, 20));
}

// Walks the marker segments up to the first start-of-frame.
TImageHeader Jpeg(std::span<const std::uint8_t> b) {
    std::size_t at = 2;
    while (true) {
        if (at + 2 > b.size()) {
            return {TStatus::Incomplete};
        }
        if (b[at] != 0xFF) {
            return {TStatus::Unknown};
        }
        const std::uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2; // no length
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            return {TStatus::Unknown}; // image data or the end before any frame header
        }
        if (at + 4 > b.size()) {
            return {TStatus::Incomplete};
        }
        const std::uint32_t length = Big16(b, at + 2);
        if (length < 2) {
            return {TStatus::Unknown};
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7) {
                return {TStatus::Unknown};
            }
            if (at + 9 > b.size()) {
                return {TStatus::Incomplete};
            }
            return Sized(Big16(b, at + 7), Big16(b, at + 5));
        }
        at += 2 + length;
    }
}

TImageHeader Gif(std::span<const std::uint8_t> b) {
    if (b.size() < 10) {
        return {TStatus::Incomplete};
    }
    return Sized(Little16(b, 6), Little16(b, 8));
}

TImageHeader WebP(std::span<const std::uint8_t> b) {
    if (b.size() < 30) {
        return {TStatus::Incomplete};
    }
    if (StartsWith(b, "VP8 ", 12)) {
        if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) {
            return {TStatus::Unknown};
        }
        return Sized(Little16(b, 26) & 0x3FFF, Little16(b, 28) & 0x3FFF);
    }
    if (StartsWith(b, "VP8L", 12)) {
        if (b[20] != 0x2F) {
            return {TStatus::Unknown};
        }
        const std::uint32_t bits = Little32(b, 21);
        return Sized((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (StartsWith(b, "VP8X", 12)) {
        return Sized(Little24(b, 24) + 1, Little24(b, 27) + 1);
    }
    return {TStatus::Unknown};
}

TImageHeader Bmp(std::span<const std::uint8_t> b) {
    if (b.size() < 26) {
        return {TStatus::Incomplete};
    }
    const std::uint32_t info = Little32(b, 14);
    if (info == 12) { // OS/2 core header: unsigned 16-bit sizes
        return Sized(Little16(b, 18), Little16(b, 20));
    }
    if (info < 40) {
        return {TStatus::Unknown};
    }
    // Signed; a negative height is a top-down picture.
    const auto width = static_cast<std::int32_t>(Little32(b, 18));
    const auto height = static_cast<std::int32_t>(Little32(b, 22));
    if (width <= 0 || height == std::numeric_limits<std::int32_t>::min()) {
        return {TStatus::Unknown};
    }
    return Sized(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height)));
}

} // namespace

TImageHeader ReadImageHeader(std::span<const std::uint8_t> bytes) {
    // Each format is told by its first bytes; a prefix of a signature is still Incomplete.
    struct TFormat {
        std::string_view Magic;
        TImageHeader (*Read)(std::span<const std::uint8_t>);
    };
    static constexpr TFormat kFormats[] = {
        {"\x89PNG\r\n\x1A\n", Png},
        {"\xFF\xD8", Jpeg},
        {"GIF87a", Gif},
        {"GIF89a", Gif},
        {"BM", Bmp},
    };
    for (const TFormat& format : kFormats) {
        const std::size_t n = std::min(bytes.size(), format.Magic.size());
        if (StartsWith(bytes, format.Magic.substr(0, n))) {
            return n < format.Magic.size() ? TImageHeader{TStatus::Incomplete} : format.Read(bytes);
        }
    }
    // RIFF <size> WEBP
    if (StartsWith(bytes,
                   std::string_view("RIFF").substr(0, std::min<std::size_t>(bytes.size(), 4)))) {
        if (bytes.size() < 12) {
            return {TStatus::Incomplete};
        }
        return StartsWith(bytes, "WEBP", 8) ? WebP(bytes) : TImageHeader{TStatus::Unknown};
    }
    return {TStatus::Unknown};
}

bool IsPictureWithinBounds(std::span<const std::uint8_t> bytes, std::uint64_t maxPixels) {
    const TImageHeader header = ReadImageHeader(bytes);
    return header.Status == TStatus::Known && header.Pixels() <= maxPixels;
}
