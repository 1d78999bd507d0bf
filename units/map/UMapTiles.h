#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/UIniFile.h"

// Slippy-map tiles: Web Mercator maths, tile addresses from a template, and the on-disk cache.
// Toolkit-free; any thread unless a class says otherwise.

inline constexpr int kTileSize = 256; // pixels per tile side
inline constexpr int kMinZoom = 1;
inline constexpr int kMaxZoom = 18;
// The Mercator projection ends here, in degrees north and south.
inline constexpr double kMaxMercatorLatitude = 85.0511287798;

struct TTileId {
    int Zoom = 0;
    int X = 0; // 0 .. 2^Zoom - 1, west to east
    int Y = 0; // 0 .. 2^Zoom - 1, north to south
    friend bool operator==(const TTileId&, const TTileId&) = default;
};

// Positions in "world pixels" of a zoom level: the whole world is kTileSize * 2^zoom pixels
// wide and high, x from the antimeridian eastwards, y from the northern edge southwards.
[[nodiscard]] double WorldSize(int zoom);
[[nodiscard]] double LongitudeToWorldX(double longitude, int zoom);
// Latitudes beyond the projection's edge are clamped to it.
[[nodiscard]] double LatitudeToWorldY(double latitude, int zoom);
[[nodiscard]] double WorldXToLongitude(double x, int zoom);
[[nodiscard]] double WorldYToLatitude(double y, int zoom);
// The tile under a point; x wraps around the date line, y is clamped to the map.
[[nodiscard]] TTileId TileAt(double latitude, double longitude, int zoom);
// x taken modulo the number of tiles of the zoom level (the map repeats east and west).
[[nodiscard]] int WrapTileX(int x, int zoom);

// The tile addresses: "{z}", "{x}", "{y}" are replaced by the numbers and "{s}" by one of the
// letters a, b, c chosen by the tile (spreads the load the way tile servers ask). Empty when the
// template is not an http(s) address, when the tile is outside its zoom level, or when the
// template holds no "{z}", "{x}" and "{y}".
[[nodiscard]] std::string ExpandTileTemplate(std::string_view tileTemplate, const TTileId& tile);

struct TMapSettings {
    std::string TileTemplate;
    std::uint64_t CacheBytes = 0;
};
// The template for the chosen service and the cache bound, from the "Map" settings.
[[nodiscard]] TMapSettings ReadMapSettings(const TIniFile& ini, bool gmaps);
// $XDG_CACHE_HOME (absolute) or ~/.cache, then the application subfolder, then "tiles".
[[nodiscard]] std::filesystem::path DefaultTileCacheDir();

// Downloaded tiles kept as files "<folder>/<service>/<z>/<x>/<y>.tile", where <service> is a
// hash of the template so that two services never mix. The folder's total stays within
// maxBytes: after each Store the oldest files (by modification time) are deleted until it fits.
// Only regular files found inside the folder are ever deleted; links are not followed. Any
// thread; calls are serialised inside.
class TTileCache {
public:
    TTileCache(std::filesystem::path folder, std::string_view tileTemplate, std::uint64_t maxBytes);

    [[nodiscard]] std::filesystem::path PathFor(const TTileId& tile) const;
    // The stored bytes; none when the tile is not cached or cannot be read.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> Load(const TTileId& tile) const;
    // Writes the tile (replacing an older copy) and trims the folder. False when it could not be
    // written; a tile larger than the whole bound is not kept.
    bool Store(const TTileId& tile, std::span<const std::uint8_t> bytes);
    // Deletes the oldest files until the folder fits the bound again.
    void Trim();
    // Bytes in regular files under the folder.
    [[nodiscard]] std::uint64_t SizeOnDisk() const;

    [[nodiscard]] const std::filesystem::path& Folder() const { return FFolder; }
    [[nodiscard]] std::uint64_t MaxBytes() const { return FMaxBytes; }

private:
    void TrimLocked();

    std::filesystem::path FFolder;  // the cache root (the bound covers all of it)
    std::filesystem::path FService; // FFolder / hash of the template
    std::uint64_t FMaxBytes;
    mutable std::mutex FLock;
    // Bytes under FFolder as last counted; -1 before the first count.
    std::int64_t FKnownBytes = -1;
};
