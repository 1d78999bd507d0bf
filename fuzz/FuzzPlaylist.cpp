// Playlists: the reader every part shares, the engine's sniffing, the player's readers.

#include <string_view>

#include "core/UPlaylist.h"
#include "engine/UStreamSniff.h"
#include "player/UPlaylistFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> head(data, size);
    (void)LooksLikeHls("application/vnd.apple.mpegurl", "http://h/x.m3u8", head);
    (void)LooksLikeHls("", "", head);
    (void)LooksLikePlaylist("", "", head);
    (void)LooksLikePlaylist("audio/x-scpls", "http://h/x.pls", head);
    (void)ReadPlaylist(text, {.BaseUrl = "http://h/d/x.m3u", .LocalEntries = true});
    (void)ParseM3UList(text);
    (void)ParsePLSList(text);
    return 0;
}
