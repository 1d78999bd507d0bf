/*
 * Converts station lists to and from playlist text. Export writes M3U or PLS by hand, chosen by
 * the file's extension; import decodes text to UTF-8 when it is not already, takes the entries
 * ReadPlaylist returns, skips repeated and oversized addresses, and names each station by its
 * cleaned title or else its host. The file functions wrap these in an atomic save and a bounded
 * read.
 */
#include "player/UFavoritesTransfer.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "core/UAtomicFile.h"
#include "core/UPlaylist.h"
#include "core/UStrings.h"
#include "core/UText.h"
#include "core/UUrl.h"

namespace {

constexpr std::size_t kMaxImportedName = 1024;

// One line of text: CR and LF would end the name's line in the file.
std::string OneLineName(std::string_view name) {
    std::string line(name);
    for (char& c : line) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return line;
}

// Control characters become blanks; blanks around go; cut at a character boundary.
std::string CleanName(std::string_view title) {
    std::string name;
    name.reserve(title.size());
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become blanks; bytes from 0x80 up pass through, so UTF-8
        // sequences are kept.
        name += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    name = std::string(TrimBlanks(name));
    if (name.size() > kMaxImportedName) {
        std::size_t cut = kMaxImportedName;
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands before a lead byte.
        // Example: a 1,025-byte name ending in a two-byte character at 1023–1024 has a
        // continuation byte at 1024, so 1,023 bytes stay.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
        name = std::string(TrimBlanks(name));
    }
    return name;
}

std::string HostOf(const std::string& address) {
    std::string protocol, user, path, port, host, password;
    SplitUrl(address, protocol, user, path, port, host, password);
    // An address in which SplitUrl finds no host names the station by itself.
    return host.empty() ? address : host;
}

} // namespace

TStationFileFormat StationFileFormat(const std::filesystem::path& file) {
    return EqualsNoCase(file.extension().string(), ".pls") ? TStationFileFormat::sfPls
                                                           : TStationFileFormat::sfM3U;
}

std::string ExportStations(const TFavoriteList& stations, TStationFileFormat format) {
    std::string text;
    if (format == TStationFileFormat::sfM3U) {
        text = "#EXTM3U\n";
        for (const auto& station : stations) {
            // -1: a stream without a length. The title is everything after the first comma.
            text += "#EXTINF:-1," + OneLineName(station->Name) + "\n";
            text += OneLineName(station->Url) + "\n";
        }
        return text;
    }
    text = "[playlist]\n";
    // PLS entries are numbered from 1, so NumberOfEntries ends up equal to the station count.
    std::size_t number = 0;
    for (const auto& station : stations) {
        const std::string n = std::to_string(++number);
        text += "File" + n + "=" + OneLineName(station->Url) + "\n";
        text += "Title" + n + "=" + OneLineName(station->Name) + "\n";
        text += "Length" + n + "=-1\n";
    }
    text += "NumberOfEntries=" + std::to_string(number) + "\nVersion=2\n";
    return text;
}

TImportResult ImportStations(std::string_view text, std::string_view fileName,
                             TFavoriteList& list) {
    const std::string decoded = IsValidUtf8(text) ? std::string(text) : DecodeTitleText(text);
    std::unordered_set<std::string> known;
    for (const auto& station : list) {
        known.insert(station->Url);
    }
    TImportResult result;
    for (const TPlaylistEntry& entry : ReadPlaylist(decoded, {.Name = fileName})) {
        // The length test comes first, so an oversized address is never put in known; insert
        // returning false catches addresses already in list or earlier in the text.
        if (entry.Url.size() > kMaxAddressBytes || !known.insert(entry.Url).second) {
            ++result.Skipped;
            continue;
        }
        std::string name = CleanName(entry.Title);
        if (name.empty()) {
            name = HostOf(entry.Url);
        }
        list.push_back(std::make_unique<TFavorite>(TFavorite{name, {}, entry.Url, {}}));
        ++result.Imported;
    }
    return result;
}

bool ExportStationsToFile(const std::filesystem::path& file, const TFavoriteList& stations) {
    return SaveFileAtomically(file, ExportStations(stations, StationFileFormat(file)));
}

std::optional<TImportResult> ImportStationsFromFile(const std::filesystem::path& file,
                                                    TFavoriteList& list) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    std::ifstream in(file, std::ios::binary);
    if (error || !in) {
        return std::nullopt;
    }
    // The buffer is sized from file_size but capped at kMaxPlaylistText; the resize by gcount
    // below trims it if fewer bytes arrive.
    std::string text(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxPlaylistText)),
                     '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Only bad() fails: a short read sets eof and fail, which the resize handles.
    if (in.bad()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ImportStations(text, file.filename().string(), list);
}
