#pragma once

#include <span>

// A coarse outline of the continents and the larger islands, drawn by the map when no tiles
// can be had (no network, no tile service set). Good to about a degree: enough to find one's
// way, never meant as a map of coasts. Read-only, any thread.

struct TOutlinePoint {
    float Longitude; // degrees east
    float Latitude;  // degrees north
};

struct TOutlinePolygon {
    const char* Name;
    std::span<const TOutlinePoint> Points; // closed: the last point joins the first
};

[[nodiscard]] std::span<const TOutlinePolygon> WorldOutline();
// Inland seas inside the outline, drawn over it as water.
[[nodiscard]] std::span<const TOutlinePolygon> WorldWaters();
