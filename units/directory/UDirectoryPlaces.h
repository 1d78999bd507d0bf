#pragma once

#include <span>
#include <string_view>

// Country names and city folders of the station directory, taken from the built-in directory so
// that a directory built from station records files its stations into the same folders (and the
// map's "map://" search finds them). Made by tools/make-directory-places; any thread.

struct TDirectoryCountry {
    std::string_view Code; // ISO 3166-1 alpha-2, upper case
    std::string_view Name; // caption of the country folder
};

struct TDirectoryPlace {
    std::string_view City;    // caption of the city folder
    std::string_view Country; // ISO code
    std::string_view Region;  // caption of the region folder; empty where the country has none
    float Latitude;
    float Longitude;
};

// Sorted by Code.
[[nodiscard]] std::span<const TDirectoryCountry> DirectoryCountries();
// Grouped by country.
[[nodiscard]] std::span<const TDirectoryPlace> DirectoryPlaces();
