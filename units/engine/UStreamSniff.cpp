#include "engine/UStreamSniff.h"

#include <algorithm>
#include <array>

#include "core/UStrings.h"

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view WithoutBom(std::string_view text) {
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    return text;
}

std::string_view AsText(std::span<const std::uint8_t> bytes) {
    return WithoutBom(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The path part of an address, lower-cased, without query and fragment.
std::string UrlPath(std::string_view url) {
    return LowerText(url.substr(0, url.find_first_of("?#")));
}

bool StartsWithAny(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return StartsWithNoCase(text, prefix); });
}

constexpr std::array<std::string_view, 5> kPlaylistSchemes = {"http://", "https://", "mms://",
                                                              "mmsh://", "rtsp://"};

// ASX: every href="…" of a ref element.
void ParseAsx(std::string_view text, std::vector<std::string>& entries) {
    const std::string lowerText = LowerText(text);
    std::size_t at = 0;
    while ((at = lowerText.find("href", at)) != std::string::npos) {
        const std::size_t open = lowerText.find('"', at);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = lowerText.find('"', open + 1);
        if (close == std::string::npos) {
            break;
        }
        const std::string_view candidate = TrimBlanks(text.substr(open + 1, close - open - 1));
        if (StartsWithAny(candidate, kPlaylistSchemes)) {
            entries.emplace_back(candidate);
        }
        at = close;
    }
}

} // namespace

std::vector<std::string> ParsePlaylist(std::string_view text) {
    text = WithoutBom(text);
    std::vector<std::string> entries;
    if (LowerText(text).find("<asx") != std::string::npos) {
        ParseAsx(text, entries);
        return entries;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (StartsWithNoCase(line, "file")) {
            // .pls: "FileN=address"
            const auto eq = line.find('=');
            if (eq == std::string_view::npos) {
                continue;
            }
            line = line.substr(eq + 1);
        }
        line = TrimBlanks(line);
        if (StartsWithAny(line, kPlaylistSchemes)) {
            entries.emplace_back(line);
        }
    }
    return entries;
}

bool LooksLikeHls(std::string_view mime, std::string_view url, std::span<const std::uint8_t> head) {
    if (UrlPath(url).ends_with(".m3u8")) {
        return true;
    }
    const std::string_view text = AsText(head);
    return (LowerText(mime).find("mpegurl") != std::string::npos || text.starts_with("#EXTM3U")) &&
           text.find("#EXT-X-") != std::string_view::npos;
}

bool LooksLikePlaylist(std::string_view mime, std::string_view url,
                       std::span<const std::uint8_t> head) {
    if (LooksLikeHls(mime, url, head)) {
        return false;
    }
    const std::string lowerMime = LowerText(mime);
    for (const std::string_view type : {"scpls", "mpegurl", "x-ms-asx", "x-ms-wax", "x-ms-wvx"}) {
        if (lowerMime.find(type) != std::string::npos) {
            return true;
        }
    }
    const std::string path = UrlPath(url);
    for (const std::string_view ext : {".pls", ".m3u", ".asx", ".wax"}) {
        if (path.ends_with(ext)) {
            return true;
        }
    }
    constexpr std::array<std::string_view, 5> kTextStarts = {"[playlist]", "#extm3u", "<asx",
                                                             "http://", "https://"};
    return StartsWithAny(AsText(head), kTextStarts);
}

std::string FormatForMime(std::string_view mime) {
    const std::string lower = LowerText(mime);
    const auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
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
