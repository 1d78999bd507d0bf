#include "player/UPlaylistFiles.h"

#include <chrono>
#include <cstdint>
#include <fstream>

#include "core/UDownload.h"
#include "core/UPlaylist.h"
#include "core/UStrings.h"
#include "core/UText.h"
#include "core/UUrl.h"

namespace {

constexpr int kPlaylistTimeoutMs = 2000;
// The whole download: a server trickling its playlist a byte at a time stops here.
constexpr std::chrono::seconds kPlaylistDeadline{10};
// A playlist of this size lists thousands of stations: anything larger is not one.
constexpr std::size_t kPlaylistMaxBytes = 1024 * 1024;

// The playlist as text; empty on any failure, past the deadline or the size.
std::string DownloadPlaylist(std::string_view url) {
    const auto client = GetHttpClient();
    if (!client) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + kPlaylistDeadline;
    std::string body;
    // A reply that sends nothing at all ends at the read time-out.
    const bool done = client->Transfer(
        url, kPlaylistTimeoutMs, kPlaylistMaxBytes, {}, [&](std::span<const std::uint8_t> piece) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            return true;
        });
    return done ? DecodeReplyText(body) : std::string();
}

} // namespace

std::vector<std::string> ParseM3UList(std::string_view text, std::string_view baseUrl) {
    return ReadPlaylistUrls(text, {.BaseUrl = baseUrl});
}

std::vector<std::string> ParsePLSList(std::string_view text, std::string_view baseUrl) {
    return ReadPlaylistUrls(text, {.BaseUrl = baseUrl});
}

void ReadM3UList(std::string_view url, std::vector<std::string>& list) {
    list = ParseM3UList(DownloadPlaylist(url), url);
}

void ReadPLSList(std::string_view url, std::vector<std::string>& list) {
    list = ParsePLSList(DownloadPlaylist(url), url);
}

std::optional<std::vector<std::string>> ReadLocalPlaylist(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes(kPlaylistMaxBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    const std::string name = file.filename().string();
    const std::string extension = LowerText(file.extension().string());
    const bool playlistName = extension == ".m3u" || extension == ".m3u8" || extension == ".pls" ||
                              extension == ".asx" || extension == ".wax" || extension == ".xspf";
    // An audio file that happens to start with an address-like line is still audio: without
    // a playlist name, only a playlist marker makes the file a playlist.
    const std::string text = DecodeReplyText(bytes);
    const TPlaylistFormat format = SniffPlaylistFormat(text);
    if (format == TPlaylistFormat::pfNone && !playlistName) {
        return std::nullopt;
    }
    std::vector<std::string> entries;
    for (std::string& url : ReadPlaylistUrls(text, {.Name = name, .LocalEntries = true})) {
        if (StartsWithNoCase(url, "file://")) {
            url = FileUrlPath(url);
        }
        if (!url.empty()) {
            entries.push_back(std::move(url));
        }
    }
    return entries;
}
