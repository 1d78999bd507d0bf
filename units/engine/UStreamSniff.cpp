/*
 * Classifies a web stream's reply from its content type, its address and its first bytes. It can
 * tell whether the reply is HLS or some other playlist, and which demuxer a content type names.
 * LooksLikePlaylist first rules out HLS, then lets sniffed bytes decide, then content-type
 * substrings, then the address's extension. The bytes are viewed as text without copying.
 */
#include "engine/UStreamSniff.h"

#include "core/UPlaylist.h"
#include "core/UStrings.h"

namespace {

// A view over the caller's bytes, valid only while the span's storage lives; no bytes are copied.
std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The path part of an address, lower-cased, without query and fragment.
std::string UrlPath(std::string_view url) {
    return LowerText(url.substr(0, url.find_first_of("?#")));
}

} // namespace

bool LooksLikeHls(std::string_view mime, std::string_view url, std::span<const std::uint8_t> head) {
    const TPlaylistFormat format = SniffPlaylistFormat(AsText(head));
    // Any recognised playlist text in the bytes settles it alone, so a plain list served under an
    // .m3u8 address gives false here.
    if (format != TPlaylistFormat::pfNone) {
        return format == TPlaylistFormat::pfHls;
    }
    return UrlPath(url).ends_with(".m3u8") ||
           LowerText(mime).find("vnd.apple.mpegurl") != std::string::npos;
}

bool LooksLikePlaylist(std::string_view mime, std::string_view url,
                       std::span<const std::uint8_t> head) {
    if (LooksLikeHls(mime, url, head)) {
        return false;
    }
    // Reaching this means the bytes are no HLS; any other recognised playlist text is enough.
    if (SniffPlaylistFormat(AsText(head)) != TPlaylistFormat::pfNone) {
        return true;
    }
    const std::string lowerMime = LowerText(mime);
    // Substring matches, so "audio/x-mpegurl" matches "mpegurl"; the Apple HLS type never gets
    // here, as LooksLikeHls already accepted it when the bytes were no playlist.
    for (const std::string_view type :
         {"scpls", "mpegurl", "x-ms-asx", "x-ms-wax", "x-ms-wvx", "xspf"}) {
        if (lowerMime.find(type) != std::string::npos) {
            return true;
        }
    }
    const std::string path = UrlPath(url);
    for (const std::string_view ext : {".pls", ".m3u", ".asx", ".wax", ".wvx", ".xspf"}) {
        if (path.ends_with(ext)) {
            return true;
        }
    }
    return false;
}

std::string FormatForMime(std::string_view mime) {
    const std::string lower = LowerText(mime);
    const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    // Checks run in this order and the first hit wins; e.g. "audio/ogg; codecs=flac" gives "ogg",
    // and "audio/aacp" gives "aac".
    if (has("audio/mpeg") || has("audio/mp3")) {
        return "mp3";
    }
    if (has("aac")) {
        return "aac";
    }
    if (has("ogg") || has("opus")) {
        return "ogg";
    }
    if (has("flac")) {
        return "flac";
    }
    return "";
}
