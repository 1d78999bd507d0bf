// JSON replies of the track and artist lookups.

#include <string_view>

#include "services/UTrackLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const TItunesArray results = ParseItunesReply(body);
    (void)FirstSongUrl(results);
    (void)ParseArtistImageUrl(body);
    return 0;
}
