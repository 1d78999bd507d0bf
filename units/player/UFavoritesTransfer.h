#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/UTypes.h"

// Favourites and history to and from the playlist files other players read and write:
// written as extended M3U (names in "#EXTINF" lines, UTF-8) or PLS; read from M3U, M3U8, PLS,
// XSPF or ASX through the one playlist reader (core/UPlaylist). UI thread (it touches the
// caller's list); the disk is only read or written, never waited on for long.

enum class TStationFileFormat : std::uint8_t { sfM3U, sfPls };

// The format a file name asks for: ".pls" (in any case) is PLS, anything else M3U.
[[nodiscard]] TStationFileFormat StationFileFormat(const std::filesystem::path& file);

// The stations as a playlist text. Names and addresses are written as they are; a line break
// in a name, which would end its line, is written as a blank.
[[nodiscard]] std::string ExportStations(const TFavoriteList& stations, TStationFileFormat format);

struct TImportResult {
    std::size_t Imported = 0;
    // Entries left out: an address the list has already (or that came before in the file), or
    // one that is too long to be a station.
    std::size_t Skipped = 0;
};

// Appends the stations of a playlist text to list: network addresses only, each address once
// (whether in list already or twice in the text), named by the playlist's title or else by the
// address's host. Text that is not UTF-8 is read as the code page titles are read in. Names
// lose control characters and surrounding blanks and are cut at 1,024 bytes.
TImportResult ImportStations(std::string_view text, std::string_view fileName, TFavoriteList& list);

// Writes the text of ExportStations to file atomically; false when it cannot be written.
[[nodiscard]] bool ExportStationsToFile(const std::filesystem::path& file,
                                        const TFavoriteList& stations);
// Reads at most kMaxPlaylistText bytes of file and imports them; nullopt when it cannot be read.
[[nodiscard]] std::optional<TImportResult> ImportStationsFromFile(const std::filesystem::path& file,
                                                                  TFavoriteList& list);
