#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "directory/UVirtualTree.h"

// The city table behind the map: the place clicked on the map becomes the nearest known city,
// whose name is the caption of a city folder in the station directory. Any thread; a loaded
// table is read-only.

struct TCity {
    std::string Name;       // as the station directory's city folders are named
    std::string Code;       // the weather service's location code (not used for lookups)
    float Latitude = 0.0F;  // degrees north
    float Longitude = 0.0F; // degrees east
};

// Mean earth radius of the distance formula, in km.
inline constexpr double kEarthRadiusKm = 6378.14;
// A click farther than this from every city selects none, in km.
inline constexpr double kMaxCityDistanceKm = 1000.0;

// Great-circle (haversine) distance between two points in degrees, in km.
[[nodiscard]] double GreatCircleKm(double latitude1, double longitude1, double latitude2,
                                   double longitude2);

class TCities {
public:
    // Reads the tab-separated table: a header line, then name, code, latitude, longitude per
    // line. Lines with a missing field, an unreadable or out-of-range coordinate are skipped; a
    // table larger than kMaxCities rows keeps the first ones.
    [[nodiscard]] static TCities FromText(std::string_view text);

    [[nodiscard]] const std::vector<TCity>& Rows() const { return FRows; }
    [[nodiscard]] bool Empty() const { return FRows.empty(); }

    // Index of the row nearest to the point; the earlier row wins on equal distances. distanceKm
    // receives its distance. None for an empty table.
    [[nodiscard]] std::optional<std::size_t> Nearest(double latitude, double longitude,
                                                     double* distanceKm = nullptr) const;
    // The nearest city when it lies closer than kMaxCityDistanceKm; null otherwise.
    [[nodiscard]] const TCity* CityAt(double latitude, double longitude) const;
    // The city a typed place names, without asking any service: the first row whose name equals
    // the text, else the first whose name starts with it (letter case and surrounding blanks
    // ignored); null when none does or the text is empty.
    [[nodiscard]] const TCity* FindByName(std::string_view text) const;

    static constexpr std::size_t kMaxCities = 100000;

private:
    std::vector<TCity> FRows;
};

// Captions of the folders that hold stations directly (the folders a "map://" search lists).
// Reads the tree only; call where the tree may be read (the UI thread).
[[nodiscard]] std::unordered_set<std::string> StationFolderCaptions(const TVirtualNode& root);
// Indexes of the cities whose name is one of captions, in table order.
[[nodiscard]] std::vector<std::size_t>
CitiesWithStations(const TCities& cities, const std::unordered_set<std::string>& captions);

// A station of the community directory that carries its own coordinates.
struct TStationPoint {
    float Latitude = 0.0F;
    float Longitude = 0.0F;
    std::string Name;
};
// The stations with a position (each once, however often the tree repeats it), at most limit.
// Reads the tree only; call where the tree may be read (the UI thread).
[[nodiscard]] std::vector<TStationPoint> StationPositions(const TVirtualNode& root,
                                                          std::size_t limit = 100000);
