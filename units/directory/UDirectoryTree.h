#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "directory/UDirectoryReply.h"
#include "directory/UVirtualTree.h"

// The station tree built from the community directory's station records: the folders of the
// built-in directory (Countries with regions and cities, Genres, Decades, Languages, and
// "International" for stations without a usable country), filled from each station's own country,
// state, coordinates, tags and languages. Any thread; one builder per build.

// Names longer than this many characters are cut at a word boundary and end in "…".
inline constexpr std::size_t kMaxStationNameChars = 80;
// Longer stream addresses are dropped (a spam pattern of the directory).
inline constexpr std::size_t kMaxStationUrlBytes = 300;
// A station with coordinates belongs to the nearest city folder of its country within this.
inline constexpr double kCityRadiusKm = 30.0;
// A folder with more entries than this is split alphabetically into folders of about
// kSplitFolderEntries.
inline constexpr std::size_t kMaxFolderEntries = 1500;
inline constexpr std::size_t kSplitFolderEntries = 1000;
// A language that the program does not know by name gets a folder only with this many stations.
inline constexpr std::size_t kMinOtherLanguageStations = 10;

inline constexpr std::string_view kCountriesFolder = "Countries";
inline constexpr std::string_view kGenresFolder = "Genres";
inline constexpr std::string_view kDecadesFolder = "Decades";
inline constexpr std::string_view kLanguagesFolder = "Languages";
inline constexpr std::string_view kInternationalFolder = "International";
inline constexpr std::string_view kOtherStationsFolder = "Other stations";

// The cleaned station name: HTML entities decoded, control characters (NUL included) removed,
// "|" written as U+00A6, blanks collapsed, cut to kMaxStationNameChars; text that is not UTF-8 is
// read as Windows-1252. Empty when the name is to be dropped: no letter, fewer than two letters,
// one letter repeated, a bare address, or a junk name ("test", "stream", keyboard mashing).
[[nodiscard]] std::string CleanStationName(std::string_view name);
// An address a station may be played from: http or https, no blank or control character, at
// most kMaxStationUrlBytes, "http" at most twice.
[[nodiscard]] bool IsUsableStreamUrl(std::string_view url);
// The address as duplicates are found: without scheme, host in lower case, without a trailing "/".
[[nodiscard]] std::string StreamUrlKey(std::string_view url);
// Frequency in Hz when the name holds "FM" or "MHz" and a number with a decimal point between
// 87.5 and 108.0; else 0.
[[nodiscard]] std::int32_t FrequencyFromName(std::string_view name);

struct TDirectoryBuildStats {
    std::size_t Read = 0;          // station records given to Add
    std::size_t NotWorking = 0;    // dropped: the directory's last check failed
    std::size_t BadUrl = 0;        // dropped: IsUsableStreamUrl
    std::size_t BadName = 0;       // dropped: CleanStationName gave nothing
    std::size_t Duplicates = 0;    // dropped: an address already kept
    std::size_t International = 0; // moved from their country to "International"
    std::size_t Stations = 0;      // distinct stations in the tree
    std::size_t WithCity = 0;
    std::size_t WithGenre = 0;
    std::size_t WithLanguage = 0;
    // The newest change time among the stations read (ISO 8601 text as the directory gives it).
    std::string NewestChange;
};

class TDirectoryTreeBuilder {
public:
    TDirectoryTreeBuilder();
    ~TDirectoryTreeBuilder();
    TDirectoryTreeBuilder(const TDirectoryTreeBuilder&) = delete;
    TDirectoryTreeBuilder& operator=(const TDirectoryTreeBuilder&) = delete;

    // Takes one station record; false when the rules drop it (duplicates are found in Build).
    bool Add(const TDirectoryStation& station);
    // The tree (root caption kStationRootCaption) of every station added; the builder is empty
    // afterwards. Empty top folders are left out.
    [[nodiscard]] std::unique_ptr<TVirtualTree> Build();
    // The same tree in the stream format, written straight from the station records (the tree
    // itself is never made, which halves the memory a build needs).
    [[nodiscard]] std::vector<std::uint8_t> BuildBytes();
    [[nodiscard]] const TDirectoryBuildStats& Stats() const { return FStats; }

private:
    template <typename TOnMade> void Make(TOnMade&& onMade);

    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
    TDirectoryBuildStats FStats;
};

// Fewer stations than this in a reply refuse it: a directory that empty is a broken reply, and
// it must not replace the one in use.
inline constexpr std::size_t kMinDirectoryStations = 1;

struct TDirectoryDatabaseResult {
    bool Ok = false;
    std::string Error; // why target was left alone
    TReplyResult Reply;
    TDirectoryBuildStats Stats;
};

// Reads a saved station-list reply, builds the tree and writes it to target as a station
// database (atomically: target is replaced whole or not at all). Refused, target untouched, when
// the reply is not a complete station list or keeps fewer than kMinDirectoryStations stations.
// Blocks (about a second for the whole directory): call it from a worker.
[[nodiscard]] TDirectoryDatabaseResult BuildDatabaseFromReply(const std::filesystem::path& reply,
                                                              const std::filesystem::path& target);
