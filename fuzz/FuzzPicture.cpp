// The first bytes of a picture from outside (a logo, an artist picture, a slide, a map tile):
// the header reader that decides whether it is decoded at all.

#include "core/UImageHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const TImageHeader header = ReadImageHeader(bytes);
    if (header.Status == TImageHeader::TStatus::Known &&
        (header.Width == 0 || header.Height == 0)) {
        __builtin_trap(); // known dimensions are never empty
    }
    // What a prefix found holds for the whole: a download may decide on its first bytes.
    for (std::size_t cut = 1; cut < size && cut <= 64; cut *= 2) {
        const TImageHeader prefix = ReadImageHeader(bytes.first(cut));
        if (prefix.Status != TImageHeader::TStatus::Incomplete &&
            (prefix.Status != header.Status || prefix.Width != header.Width ||
             prefix.Height != header.Height)) {
            __builtin_trap();
        }
    }
    (void)IsPictureWithinBounds(bytes);
    return 0;
}
