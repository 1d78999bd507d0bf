#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/UIniFile.h"

// Place search for the map: the typed text goes to the weather service's location search,
// whose reply lists places with their coordinates.
//
// Replies are outside data: an oversized, malformed or hostile reply gives no result (or fewer
// lines), never more; the typed text is percent-encoded in every request.

// Hosts from the "Services" settings ("https://name[:port]", "http://name[:port]" or a bare
// name); an empty host switches that service off.
struct TPlaceSearchSettings {
    std::string Host;         // the location search
    std::string FallbackHost; // the second search service
};
[[nodiscard]] TPlaceSearchSettings ReadPlaceSearchSettings(const TIniFile& ini);

// Replies larger than this are refused (a search reply is a few KB).
inline constexpr std::size_t kMaxPlaceReplyBytes = std::size_t{256} * 1024;
// Lines read from one reply at most, and the longest name or code kept.
inline constexpr std::size_t kMaxPlaces = 50;
inline constexpr std::size_t kMaxPlaceFieldBytes = 256;
// Read time-out of one request, in ms.
inline constexpr int kPlaceSearchTimeoutMs = 2000;

// Request addresses; empty when the host is off or the text is empty.
[[nodiscard]] std::string PlaceSearchUrl(const TPlaceSearchSettings& settings,
                                         std::string_view text);
[[nodiscard]] std::string FallbackSearchUrl(const TPlaceSearchSettings& settings,
                                            std::string_view text);

// Reply readers (any thread, no network).
// Lines "full name=code,latitude,longitude" from the "weather" children of the document element;
// "wc:" is removed from the code, elements without code or name or with an unreadable coordinate
// are skipped. Coordinates are written with a dot whichever decimal mark the reply used. None
// when the reply is not XML or has no "weather" element; an empty list when it has some but none
// is usable.
[[nodiscard]] std::optional<std::vector<std::string>> ParseLocationReply(std::string_view body);
// Lines "value=first child's value", one per child of the document element; none when the reply
// is not XML or the document element has no children.
[[nodiscard]] std::optional<std::vector<std::string>> ParseFallbackReply(std::string_view body);

// A decimal number in degrees with "." or "," as decimal mark, within -limit..limit.
[[nodiscard]] std::optional<double> ParseDegrees(std::string_view text, double limit);

struct TGeoPoint {
    double Latitude = 0.0;  // degrees north
    double Longitude = 0.0; // degrees east
};
// The coordinates of the first line of a search result; none when it has no line or its value
// is not "code,latitude,longitude" with two readable coordinates.
[[nodiscard]] std::optional<TGeoPoint> FirstPlacePoint(const std::vector<std::string>& lines);

// The location search. GetLocation blocks for up to a few seconds: worker threads only.
class TWeather {
public:
    // datapath: the configuration folder.
    TWeather(TPlaceSearchSettings settings, std::string datapath);

    // The places found for value (see ParseLocationReply); when the first service lists
    // "weather" elements but none usable, the second service is asked. None for an empty text,
    // a failed or empty download or a reply that is not XML.
    [[nodiscard]] std::optional<std::vector<std::string>> GetLocation(std::string_view value,
                                                                      std::stop_token stop = {});

    [[nodiscard]] const std::string& Datapath() const { return FDatapath; }

private:
    TPlaceSearchSettings FSettings;
    std::string FDatapath;
};
