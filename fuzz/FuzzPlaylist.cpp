// M3U, PLS and HLS playlists: the engine's sniffing and entry list, the player's readers.

#include <string_view>

#include "engine/UStreamSniff.h"
#include "player/UPlaylistFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> head(data, size);
    (void)LooksLikeHls("application/vnd.apple.mpegurl", "http://h/x.m3u8", head);
    (void)LooksLikeHls("", "", head);
    (void)LooksLikePlaylist("", "", head);
    (void)LooksLikePlaylist("audio/x-scpls", "http://h/x.pls", head);
    (void)ParsePlaylist(text);
    (void)ParseM3UList(text);
    (void)ParsePLSList(text);
    return 0;
}
