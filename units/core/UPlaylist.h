#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The one reader of station playlists: M3U (plain and extended), PLS, ASX/WAX and XSPF texts
// become a list of entries. The format is read from the content; the name and content type are
// only hints for a text without any marker. Pure functions; any thread.

enum class TPlaylistFormat : std::uint8_t { pfNone, pfM3U, pfHls, pfPls, pfAsx, pfXspf };

struct TPlaylistEntry {
    std::string Url;
    std::string Title; // empty when the playlist gives none
    bool operator==(const TPlaylistEntry&) const = default;
};

struct TPlaylistSource {
    // Address the text was downloaded from: relative entries are resolved against it. Without
    // one they are dropped.
    std::string_view BaseUrl{};
    // File name or address and content type: decide the format only when the content does not.
    std::string_view Name{};
    std::string_view Mime{};
    // Keep "file://" addresses and absolute local paths ("/music/a.mp3", "C:\a.mp3"). Off, only
    // http, https, mms, mmsh and rtsp addresses are entries.
    bool LocalEntries = false;
};

// A text past this size is read up to it; lines longer than kMaxPlaylistLine are skipped whole
// (a cut address would be a wrong one); reading stops after kMaxPlaylistEntries entries or once
// the entries' addresses (as resolved against the base) and titles reach kMaxPlaylistEntryBytes.
inline constexpr std::size_t kMaxPlaylistText = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxPlaylistLine = 16 * 1024;
inline constexpr std::size_t kMaxPlaylistEntries = 100000;
inline constexpr std::size_t kMaxPlaylistEntryBytes = 16 * 1024 * 1024;
// A playlist downloaded to find a station's stream (the background recorder): at most this much
// of its body is taken.
inline constexpr std::size_t kMaxPlaylistDownloadBytes = 1024 * 1024;

// What the text is by its content alone: pfNone when it carries no playlist marker
// ("[playlist]", "#EXTM3U" or "#EXTINF:", "<asx", an XSPF "<playlist", a first line that is
// an address), pfHls for an M3U text with "#EXT-X-" tags. A leading byte order mark and blanks
// are skipped.
[[nodiscard]] TPlaylistFormat SniffPlaylistFormat(std::string_view text);

// The entries of a playlist text, in order. HLS texts list segments or variants, not stations:
// they give no entries. Comment and attribute lines ("#EXTM3U x-tvg-url=…", "#EXTVLCOPT:…")
// never give entries; an "#EXTINF" title goes to the next entry; PLS entries come in FileN
// order, whatever "NumberOfEntries" says.
[[nodiscard]] std::vector<TPlaylistEntry> ReadPlaylist(std::string_view text,
                                                       const TPlaylistSource& source = {});
// Only the addresses of ReadPlaylist.
[[nodiscard]] std::vector<std::string> ReadPlaylistUrls(std::string_view text,
                                                        const TPlaylistSource& source = {});

// The title of an "#EXTINF:" line: the text after the first comma outside double-quoted
// attribute values, trimmed; empty when there is none.
[[nodiscard]] std::string ExtInfTitle(std::string_view line);
