#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// Replies of the community station directory: a JSON array of station objects. Read as a
// stream of events (never as a whole document in memory), one station at a time. Any thread.

// One station object, with the fields the program uses; anything else in the object is skipped.
struct TDirectoryStation {
    std::string Uuid;        // "stationuuid"
    std::string Name;        // "name"
    std::string Url;         // "url_resolved", else "url"
    std::string Homepage;    // "homepage"
    std::string Favicon;     // "favicon"
    std::string Tags;        // "tags": comma-separated
    std::string CountryCode; // "countrycode"
    std::string State;       // "state"
    std::string Language;    // "language": comma-separated
    std::string Codec;       // "codec"
    std::string ChangeUuid;  // "changeuuid"
    std::string ChangeTime;  // "lastchangetime_iso8601", else "lastchangetime"
    std::int32_t Bitrate = 0;
    bool LastCheckOk = false;
    bool HasPosition = false;
    double Latitude = 0.0;
    double Longitude = 0.0;
};

// Bounds of one reply.
// A text field longer than this is cut (the cleaning rules cut names far shorter anyway).
inline constexpr std::size_t kMaxDirectoryFieldBytes = 4096;
// More station objects than this make the reply refused as too many.
inline constexpr std::size_t kMaxDirectoryStations = 200000;
// Objects and arrays nested deeper than this inside a station make the reply malformed.
inline constexpr int kMaxDirectoryNesting = 16;

enum class TReplyStatus : std::uint8_t {
    rsComplete,  // a whole array of objects
    rsTruncated, // the text ended inside the array
    rsMalformed, // not JSON, or an array holding something else than objects
    rsNotAList,  // JSON, but not an array
    rsTooMany,   // more than kMaxDirectoryStations objects
    rsUnreadable // the file could not be opened or read
};
[[nodiscard]] std::string_view ReplyStatusText(TReplyStatus status);

struct TReplyResult {
    TReplyStatus Status = TReplyStatus::rsComplete;
    std::size_t Stations = 0; // objects handed to the callback
    std::string Error;        // the parser's message for rsTruncated and rsMalformed
};

// Called once per station object, in order; false stops the reading (rsComplete then).
using TOnDirectoryStation = std::function<bool(TDirectoryStation&)>;

[[nodiscard]] TReplyResult ReadDirectoryReply(std::string_view text,
                                              const TOnDirectoryStation& onStation);
// Reads the file in pieces, so a reply of any size costs only the stations it yields.
[[nodiscard]] TReplyResult ReadDirectoryReplyFile(const std::filesystem::path& file,
                                                  const TOnDirectoryStation& onStation);
