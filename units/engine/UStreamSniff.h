#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a web stream's reply is, judged from its content type, its address and its first bytes,
// before any decoder sees it. Pure functions; any thread. A leading UTF-8 byte order mark in
// the bytes is ignored.

// Entries of an .m3u/.pls/.asx playlist text, in order. Only absolute http/https/mms/mmsh/rtsp
// addresses are kept: relative entries, comments and anything else are dropped.
[[nodiscard]] std::vector<std::string> ParsePlaylist(std::string_view text);
// Whether the reply is a playlist text rather than audio (HLS is not: see LooksLikeHls).
[[nodiscard]] bool LooksLikePlaylist(std::string_view mime, std::string_view url,
                                     std::span<const std::uint8_t> head);
// Whether the reply is an HLS playlist (.m3u8 address, or an M3U text with #EXT-X- tags).
[[nodiscard]] bool LooksLikeHls(std::string_view mime, std::string_view url,
                                std::span<const std::uint8_t> head);
// FFmpeg demuxer name for a content type ("mp3", "aac", "ogg", "flac"), "" when unknown.
[[nodiscard]] std::string FormatForMime(std::string_view mime);
