#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first bytes of pictures of any announced size, padded to `size` bytes: what a hostile
// server sends to make a decoder allocate. Only the header is valid; the rest is filler.

inline std::string TestBigEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
    return out;
}

inline std::string TestLittleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (i * 8)) & 0xFF);
    }
    return out;
}

inline std::string PadPicture(std::string head, std::size_t size) {
    if (head.size() < size) {
        head.append(size - head.size(), '\0');
    }
    return head;
}

inline std::string PngHeader(std::uint32_t width, std::uint32_t height, std::size_t size = 2048) {
    return PadPicture(std::string("\x89PNG\r\n\x1A\n", 8) + TestBigEndian(13, 4) + "IHDR" +
                          TestBigEndian(width, 4) + TestBigEndian(height, 4) +
                          std::string("\x08\x06\x00\x00\x00", 5) + TestBigEndian(0, 4),
                      size);
}

// A JFIF segment and a long EXIF-like segment before the frame header, as cameras write.
inline std::string JpegHeader(std::uint32_t width, std::uint32_t height, std::size_t size = 2048,
                              bool progressive = false) {
    std::string head("\xFF\xD8", 2);
    head += std::string("\xFF\xE0", 2) + TestBigEndian(16, 2) +
            std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    head += std::string("\xFF\xE1", 2) + TestBigEndian(602, 2) + std::string(600, 'e');
    head += std::string("\xFF\xFF", 2); // a fill byte before the marker
    head += std::string(1, progressive ? '\xC2' : '\xC0');
    head += TestBigEndian(17, 2) + std::string(1, '\x08') + TestBigEndian(height, 2) +
            TestBigEndian(width, 2) + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
    return PadPicture(head, size);
}

inline std::string GifHeader(std::uint32_t width, std::uint32_t height, std::size_t size = 2048) {
    return PadPicture("GIF89a" + TestLittleEndian(width, 2) + TestLittleEndian(height, 2) +
                          std::string("\xF7\x00\x00", 3),
                      size);
}

// Lossless WebP ("VP8L").
inline std::string WebPHeader(std::uint32_t width, std::uint32_t height, std::size_t size = 2048) {
    const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
    const std::string body = "VP8L" + TestLittleEndian(10, 4) + "\x2F" + TestLittleEndian(bits, 4);
    return PadPicture(
        "RIFF" + TestLittleEndian(static_cast<std::uint32_t>(size - 8), 4) + "WEBP" + body, size);
}

inline std::string BmpHeader(std::uint32_t width, std::int32_t height, std::size_t size = 2048) {
    return PadPicture("BM" + TestLittleEndian(static_cast<std::uint32_t>(size), 4) +
                          TestLittleEndian(0, 4) + TestLittleEndian(54, 4) +
                          TestLittleEndian(40, 4) + TestLittleEndian(width, 4) +
                          TestLittleEndian(static_cast<std::uint32_t>(height), 4) +
                          TestLittleEndian(1, 2) + TestLittleEndian(32, 2),
                      size);
}
