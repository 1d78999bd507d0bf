/*
 * Turns a tab-separated city table into rows and answers lookups against it: the nearest row to a
 * point by haversine distance, a row by typed name, and the rows whose names match folder captions
 * of the station tree. FromText is the only code that adds rows, so a loaded TCities does not
 * change afterwards. Nearest feeds CityAt, which adds the distance cutoff. The tree helpers only
 * read a TVirtualNode tree: StationFolderCaptions collects captions that CitiesWithStations
 * matches by exact name, and StationPositions gathers stations that carry their own coordinates.
 */
#include "map/UCities.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "core/UStrings.h"

namespace {

[[nodiscard]] double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// A coordinate in degrees within limit; a decimal comma is read like a dot.
[[nodiscard]] std::optional<float> ReadDegrees(std::string_view text, float limit) {
    // from_chars needs a char range and the view cannot be changed, so a copy is edited: "52,5"
    // becomes "52.5" and reads as 52.5.
    std::string copy(text);
    for (char& c : copy) {
        if (c == ',') {
            c = '.';
        }
    }
    const char* first = copy.data();
    const char* last = copy.data() + copy.size();
    // from_chars rejects a leading plus, so one is skipped: "+12.5" reads as 12.5.
    if (first != last && *first == '+') {
        ++first;
    }
    float value = 0.0F;
    const auto [end, error] = std::from_chars(first, last, value);
    // end != last rejects trailing text such as "12.5N", and an empty field fails in from_chars;
    // the limit turns away, for example, a latitude of 95 against 90.
    if (error != std::errc{} || end != last || !std::isfinite(value) || std::fabs(value) > limit) {
        return std::nullopt;
    }
    return value;
}

// With no tab left, the whole rest becomes the field and line turns empty, so every later call
// returns an empty field.
[[nodiscard]] std::string_view NextField(std::string_view& line) {
    const std::size_t tab = line.find('\t');
    const std::string_view field = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
    return field;
}

} // namespace

double GreatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2) {
    const double phi1 = Radians(latitude1);
    const double phi2 = Radians(latitude2);
    // Haversine: a = sin²(Δφ/2) + cos φ1·cos φ2·sin²(Δλ/2), distance = 2R·atan2(√a, √(1−a)). Two
    // equator points 1° apart give a ≈ 7.6e-5, an angle of ≈ 0.01745 rad, and ≈ 111.3 km.
    const double halfDPhi = std::sin((phi1 - phi2) / 2.0);
    const double halfDLambda = std::sin(Radians(longitude1 - longitude2) / 2.0);
    const double a =
        halfDPhi * halfDPhi + std::cos(phi1) * std::cos(phi2) * halfDLambda * halfDLambda;
    // Rounding can push a a hair outside 0..1 for antipodes.
    const double clamped = std::clamp(a, 0.0, 1.0);
    return 2.0 * kEarthRadiusKm * std::atan2(std::sqrt(clamped), std::sqrt(1.0 - clamped));
}

TCities TCities::FromText(std::string_view text) {
    TCities cities;
    bool header = true;
    // The cap counts kept rows, not lines read; the header and skipped lines do not count toward
    // it.
    while (!text.empty() && cities.FRows.size() < kMaxCities) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The first line is dropped unread even if it holds data, so a one-line text gives an
        // empty table.
        if (header) {
            header = false;
            continue;
        }
        TCity city;
        city.Name = std::string(NextField(line));
        city.Code = std::string(NextField(line));
        const auto latitude = ReadDegrees(NextField(line), 90.0F);
        const auto longitude = ReadDegrees(NextField(line), 180.0F);
        // Only the name must be present; an empty code is kept.
        if (city.Name.empty() || !latitude || !longitude) {
            continue;
        }
        city.Latitude = *latitude;
        city.Longitude = *longitude;
        cities.FRows.push_back(std::move(city));
    }
    return cities;
}

std::optional<std::size_t> TCities::Nearest(double latitude, double longitude,
                                            double* distanceKm) const {
    std::optional<std::size_t> best;
    double bestKm = 0.0;
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        const double km = GreatCircleKm(latitude, longitude, FRows[i].Latitude, FRows[i].Longitude);
        // The 0.0 seed is never compared, because the !best test takes the first row. The scan
        // visits every row.
        if (!best || km < bestKm) {
            best = i;
            bestKm = km;
        }
    }
    if (best && distanceKm != nullptr) {
        *distanceKm = bestKm;
    }
    return best;
}

const TCity* TCities::CityAt(double latitude, double longitude) const {
    double km = 0.0;
    const auto index = Nearest(latitude, longitude, &km);
    // A city exactly 1000 km away also yields null.
    if (!index || km >= kMaxCityDistanceKm) {
        return nullptr;
    }
    return &FRows[*index];
}

const TCity* TCities::FindByName(std::string_view text) const {
    // An exact match wins even over an earlier prefix match: for the text "Bad" with rows "Baden"
    // then "Bad", "Bad" is returned.
    const std::string wanted = FoldCase(TrimBlanks(text));
    if (wanted.empty()) {
        return nullptr;
    }
    const TCity* prefix = nullptr;
    for (const TCity& city : FRows) {
        const std::string name = FoldCase(city.Name);
        if (name == wanted) {
            return &city;
        }
        if (prefix == nullptr && name.starts_with(wanted)) {
            prefix = &city;
        }
    }
    return prefix;
}

// Depth-first walk with an explicit stack. A folder counts when at least one direct child is not a
// folder. The root never counts, and repeated captions collapse into one set entry.
std::unordered_set<std::string> StationFolderCaptions(const TVirtualNode& root) {
    std::unordered_set<std::string> captions;
    std::vector<const TVirtualNode*> pending{&root};
    while (!pending.empty()) {
        const TVirtualNode* node = pending.back();
        pending.pop_back();
        bool holdsStation = false;
        for (const auto& child : node->ChildNodes) {
            if (child->IsFolder()) {
                pending.push_back(child.get());
            } else {
                holdsStation = true;
            }
        }
        if (holdsStation && node != &root) {
            captions.insert(node->Caption);
        }
    }
    return captions;
}

std::vector<std::size_t> CitiesWithStations(const TCities& cities,
                                            const std::unordered_set<std::string>& captions) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < cities.Rows().size(); ++i) {
        // Exact, case-sensitive comparison of the row name with a caption.
        if (captions.contains(cities.Rows()[i].Name)) {
            found.push_back(i);
        }
    }
    return found;
}

std::vector<TStationPoint> StationPositions(const TVirtualNode& root, std::size_t limit) {
    std::vector<TStationPoint> points;
    std::unordered_set<const TStationDetails*> seen;
    // seen is keyed by the Details object, so nodes that share one Details add a single point,
    // named by the caption of the first such node visited. The insert comes last in the test, so
    // nodes past the limit or without a position are never recorded.
    WalkTree(root, [&](const TVirtualNode& node, int) {
        if (points.size() >= limit || !node.Details || !node.Details->HasPosition ||
            !seen.insert(node.Details.get()).second) {
            return;
        }
        points.push_back({node.Details->Latitude, node.Details->Longitude, node.Caption});
    });
    return points;
}
