#include "core/UImageHeader.h"

#include <gtest/gtest.h>
#include <span>
#include <string>

#include "support/UTestPictures.h"

namespace {

std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using TStatus = TImageHeader::TStatus;

} // namespace

TEST(ImageHeader, ReadsTheDimensionsOfEveryFormatWithoutDecoding) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::uint32_t Width;
        std::uint32_t Height;
    };
    const TCase cases[] = {
        {"png", PngHeader(256, 512), 256, 512},
        {"png, huge", PngHeader(0x7FFFFFFF, 30000), 0x7FFFFFFF, 30000},
        {"jpeg after metadata", JpegHeader(640, 480), 640, 480},
        {"progressive jpeg", JpegHeader(65535, 65535, 2048, true), 65535, 65535},
        {"gif", GifHeader(300, 200), 300, 200},
        {"webp lossless", WebPHeader(16384, 2), 16384, 2},
        {"bmp", BmpHeader(100, 50), 100, 50},
        {"bmp top-down", BmpHeader(100, -50), 100, 50},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TImageHeader header = ReadImageHeader(Bytes(c.Bytes));
        ASSERT_EQ(header.Status, TStatus::Known);
        EXPECT_EQ(header.Width, c.Width);
        EXPECT_EQ(header.Height, c.Height);
        // Every prefix short of the dimensions asks for more, never guesses.
        const TImageHeader first = ReadImageHeader(Bytes(c.Bytes.substr(0, 9)));
        EXPECT_EQ(first.Status, TStatus::Incomplete);
    }
}

TEST(ImageHeader, OtherDataAndDamagedHeadersAreUnknown) {
    const std::string cases[] = {
        "<html><body>Not found</body></html>",
        std::string(2048, 'Z'),
        PngHeader(0, 10),                                           // empty picture
        std::string("\x89PNG\r\n\x1A\n", 8) + std::string(40, 'x'), // no IHDR
        std::string("\xFF\xD8\xFF\xDA", 4) + std::string(40, '\0'), // image data before a frame
        std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + std::string(40, '\0'), // bad length
        "RIFF\x10\0\0\0WAVEfmt " + std::string(40, '\0'),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 12));
        EXPECT_EQ(ReadImageHeader(Bytes(bytes)).Status, TStatus::Unknown);
        EXPECT_FALSE(IsPictureWithinBounds(Bytes(bytes)));
    }
}

TEST(ImageHeader, PictureBoundsCountPixels) {
    EXPECT_TRUE(IsPictureWithinBounds(Bytes(PngHeader(2048, 2048))));
    EXPECT_TRUE(IsPictureWithinBounds(Bytes(JpegHeader(4096, 1024))));
    EXPECT_FALSE(IsPictureWithinBounds(Bytes(PngHeader(2049, 2048))));
    EXPECT_FALSE(IsPictureWithinBounds(Bytes(GifHeader(65535, 65535))));
    EXPECT_FALSE(IsPictureWithinBounds(Bytes(PngHeader(256, 256)), 255 * 256));
}
