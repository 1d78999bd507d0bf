// ICY metadata and reply headers as the player reads them: the title text in any code page,
// split into artist and title; the content type mapped to a stream kind and demuxer.

#include <string>
#include <string_view>

#include "core/UText.h"
#include "directory/UStationText.h"
#include "engine/UStreamSniff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = DecodeTitleText(bytes);
    if (!IsValidUtf8(text)) {
        __builtin_trap(); // every decoding must give UTF-8
    }
    std::string artist;
    std::string title;
    SplitStreamTitle(text, artist, title, false);
    SplitStreamTitle(text, artist, title, true);
    (void)MediaType(bytes, bytes);
    (void)FormatForMime(bytes);
    return 0;
}
