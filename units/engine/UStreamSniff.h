#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What a web stream's reply is, judged from its content type, its address and its first bytes,
// before any decoder sees it. Pure functions; any thread. A leading UTF-8 byte order mark in
// the bytes is ignored. Playlist texts themselves are read by core/UPlaylist.

// Whether the reply is a playlist text rather than audio (HLS is not: see LooksLikeHls): by its
// content type, its address's extension, or its first bytes.
[[nodiscard]] bool LooksLikePlaylist(std::string_view mime, std::string_view url,
                                     std::span<const std::uint8_t> head);
// Whether the reply is an HLS playlist. The first bytes decide when they hold a playlist text
// (HLS has #EXT-X- tags; a plain list served under an .m3u8 address is not HLS). Without bytes,
// or with bytes that are no playlist, an .m3u8 address or the Apple HLS content type is HLS.
[[nodiscard]] bool LooksLikeHls(std::string_view mime, std::string_view url,
                                std::span<const std::uint8_t> head);
// FFmpeg demuxer name for a content type ("mp3", "aac", "ogg", "flac"), "" when unknown.
[[nodiscard]] std::string FormatForMime(std::string_view mime);
