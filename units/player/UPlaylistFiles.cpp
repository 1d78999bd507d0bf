#include "player/UPlaylistFiles.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <map>

#include "core/UDownload.h"
#include "core/UStrings.h"
#include "core/UText.h"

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

// Lines ending at CR LF, a lone CR or LF, as in a text-file reader.
std::vector<std::string_view> SplitAnyLineEnd(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return lines;
}

std::vector<std::string_view> SplitAtLf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view TrimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal number with an optional sign and surrounding blanks; anything else is 0.
std::int64_t DecimalOrZero(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

} // namespace

std::vector<std::string> ParseM3UList(std::string_view text) {
    std::vector<std::string> entries;
    for (const std::string_view line : SplitAnyLineEnd(text)) {
        const std::string lower = LowerText(line);
        // https addresses are taken as well: most stations serve their playlists that way now.
        const auto position = std::min(lower.find("http://"), lower.find("https://"));
        if (position != std::string::npos) {
            entries.emplace_back(line.substr(position));
        }
    }
    return entries;
}

std::vector<std::string> ParsePLSList(std::string_view text) {
    const auto lines =
        text.find("\r\n") != std::string_view::npos ? SplitAnyLineEnd(text) : SplitAtLf(text);
    // Key (lower-cased) → value of its first line.
    std::map<std::string, std::string_view, std::less<>> values;
    for (const std::string_view line : lines) {
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) {
            values.emplace(LowerText(line.substr(0, equals)), line.substr(equals + 1));
        }
    }
    std::int64_t count = 0;
    if (const auto found = values.find("numberofentries"); found != values.end()) {
        count = DecimalOrZero(found->second);
    }
    // A hostile count must not keep the reader busy: there cannot be more entries than lines.
    count = std::min<std::int64_t>(count, static_cast<std::int64_t>(lines.size()));

    std::vector<std::string> entries;
    for (std::int64_t i = 1; i <= count; ++i) {
        const auto found = values.find("file" + std::to_string(i));
        if (found != values.end() && !found->second.empty()) {
            entries.emplace_back(found->second);
        }
    }
    return entries;
}

void ReadM3UList(std::string_view url, std::vector<std::string>& list) {
    list = ParseM3UList(DownloadPlaylist(url));
}

void ReadPLSList(std::string_view url, std::vector<std::string>& list) {
    list = ParsePLSList(DownloadPlaylist(url));
}
