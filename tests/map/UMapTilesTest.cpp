/*
 * Tests the map tile code: Mercator tile arithmetic, expansion of tile URL templates, map settings
 * read from an ini file, and the on-disk tile cache with its size bound. Each cache test gets its
 * own temporary folder. TTempDir creates it empty and deletes it when the test ends.
 */
#include "map/UMapTiles.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder. The process id separates concurrent runs and the counter
// separates folders within one run. A leftover folder with the same name is removed before it is
// created.
class TTempDir {
public:
    TTempDir() {
        FPath = fs::temp_directory_path() /
                ("tl-tiles-" + std::to_string(::getpid()) + "-" + std::to_string(++FCount));
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TTempDir() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code error;
        fs::remove_all(FPath, error);
    }
    [[nodiscard]] const fs::path& Path() const { return FPath; }

private:
    fs::path FPath;
    static inline int FCount = 0;
};

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t fill) {
    return std::vector<std::uint8_t>(size, fill);
}

void WriteFile(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

TEST(MapTiles, TileMathsRoundTripsAndMatchesKnownTiles) {
    struct TCase {
        const char* Name;
        double Lat, Lon;
        int Zoom, X, Y;
    };
    // For Paris at zoom 10, (2.294297 + 180) / 360 × 1024 columns = 518.5, giving column 518. At
    // zoom 1 a point just north-east of 0,0 falls in column 1, row 0. Longitude 180 wraps to
    // column 0, and latitudes past the projection clamp to the first or last row.
    const TCase cases[] = {
        {"Paris at zoom 10", 48.85904, 2.294297, 10, 518, 352},
        {"null island at zoom 1", 0.0001, 0.0001, 1, 1, 0},
        {"south-west corner", -85.0, -180.0, 3, 0, 7},
        {"the date line wraps east to the first column", 10.0, 180.0, 4, 0, 7},
        {"beyond the projection is clamped to the top row", 89.9, 10.0, 5, 16, 0},
        {"beyond the south pole is clamped to the bottom row", -90.0, 10.0, 5, 16, 31},
        {"Caracas at the deepest zoom", 10.48801, -66.87919, kMaxZoom, 82372, 123391},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TTileId tile = TileAt(c.Lat, c.Lon, c.Zoom);
        EXPECT_EQ(tile, (TTileId{c.Zoom, c.X, c.Y}));
        // Round trips are checked only inside the projection and away from the ±180 seam, where
        // clamping or wrapping would change the value.
        if (std::abs(c.Lat) < kMaxMercatorLatitude && std::abs(c.Lon) < 180.0) {
            EXPECT_NEAR(WorldYToLatitude(LatitudeToWorldY(c.Lat, c.Zoom), c.Zoom), c.Lat, 1e-9);
            EXPECT_NEAR(WorldXToLongitude(LongitudeToWorldX(c.Lon, c.Zoom), c.Zoom), c.Lon, 1e-9);
        }
    }
    // A zoom-0 world is one 256-pixel tile; at zoom 2 it is 1024 pixels, so the equator lies at y
    // 512.
    EXPECT_DOUBLE_EQ(WorldSize(0), 256.0);
    EXPECT_DOUBLE_EQ(LatitudeToWorldY(0.0, 2), 512.0);
    // Zoom 3 has 8 columns: -1 and -17 wrap to 7, and 8 wraps to 0.
    EXPECT_EQ(WrapTileX(-1, 3), 7);
    EXPECT_EQ(WrapTileX(8, 3), 0);
    EXPECT_EQ(WrapTileX(-17, 3), 7);
}

TEST(MapTiles, TemplateExpansion) {
    struct TCase {
        const char* Template;
        TTileId Tile;
        const char* Expected;
    };
    // Each placeholder is replaced at every occurrence, and the scheme compares
    // case-insensitively. The result is empty for a file scheme, a missing {y}, an empty template,
    // a zoom over kMaxZoom, or a column or row outside 0 to 2^zoom - 1 (zoom 2 has columns 0 to
    // 3).
    const TCase cases[] = {
        {"https://tile.openstreetmap.org/{z}/{x}/{y}.png",
         {3, 4, 2},
         "https://tile.openstreetmap.org/3/4/2.png"},
        {"https://mt0.google.com/vt/lyrs=m&x={x}&y={y}&z={z}",
         {1, 1, 0},
         "https://mt0.google.com/vt/lyrs=m&x=1&y=0&z=1"},
        {"HTTP://{s}.example/{z}/{x}/{y}/{x}", {2, 1, 3}, "HTTP://b.example/2/1/3/1"},
        {"http://127.0.0.1:80/{z}/{x}/{y}", {18, 262143, 0}, "http://127.0.0.1:80/18/262143/0"},
        {"file:///etc/{z}/{x}/{y}", {1, 0, 0}, ""},
        {"https://example/{z}/{x}.png", {1, 0, 0}, ""},
        {"", {1, 0, 0}, ""},
        {"https://example/{z}/{x}/{y}", {2, 4, 0}, ""},
        {"https://example/{z}/{x}/{y}", {2, 0, -1}, ""},
        {"https://example/{z}/{x}/{y}", {kMaxZoom + 1, 0, 0}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Template);
        EXPECT_EQ(ExpandTileTemplate(c.Template, c.Tile), c.Expected);
    }
}

TEST(MapTiles, ChoosesTheTemplateOfTheGMapsSwitchAndReadsTheBound) {
    TTempDir dir;
    TIniFile ini((dir.Path() / "t.ini").string());
    // A fresh ini gives the OpenStreetMap template, the switch selects a google template, and the
    // default bound is 100 MiB. Written values override both, and a negative size gives a zero
    // bound.
    EXPECT_EQ(ReadMapSettings(ini, false).TileTemplate,
              "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_NE(ReadMapSettings(ini, true).TileTemplate.find("google"), std::string::npos);
    EXPECT_EQ(ReadMapSettings(ini, false).CacheBytes, 100U * 1024 * 1024);
    ini.WriteString("Map", "TileTemplate", "http://127.0.0.1/{z}/{x}/{y}");
    ini.WriteString("Map", "TileCacheMB", "-5");
    EXPECT_EQ(ReadMapSettings(ini, false).TileTemplate, "http://127.0.0.1/{z}/{x}/{y}");
    EXPECT_EQ(ReadMapSettings(ini, false).CacheBytes, 0U);
}

TEST(MapTiles, CacheStoresLoadsAndKeepsServicesApart) {
    TTempDir dir;
    // Two caches share one folder but use different templates, so a tile stored by one is
    // invisible to the other.
    TTileCache osm(dir.Path(), "https://a/{z}/{x}/{y}", 1 << 20);
    TTileCache other(dir.Path(), "https://b/{z}/{x}/{y}", 1 << 20);
    EXPECT_FALSE(osm.Load({1, 0, 0}).has_value());
    ASSERT_TRUE(osm.Store({1, 0, 0}, Bytes(100, 1)));
    ASSERT_TRUE(osm.Store({1, 0, 0}, Bytes(50, 2))); // a newer copy replaces the old
    EXPECT_EQ(osm.Load({1, 0, 0}), Bytes(50, 2));
    EXPECT_FALSE(other.Load({1, 0, 0}).has_value());
    // Empty tile data is refused. The size counts only the 50-byte copy that replaced the 100-byte
    // one.
    EXPECT_FALSE(osm.Store({1, 0, 1}, {}));
    EXPECT_TRUE(osm.PathFor({1, 0, 0}).string().starts_with(dir.Path().string()));
    EXPECT_EQ(osm.SizeOnDisk(), 50U);
}

TEST(MapTiles, CacheBoundEvictsTheOldestAndOnlyFilesInsideTheFolder) {
    TTempDir dir;
    const fs::path folder = dir.Path() / "cache";
    const fs::path outside = dir.Path() / "outside";
    WriteFile(outside / "precious.bin", 5000);
    // A link inside the cache to a folder and to a file outside it: neither is followed.
    fs::create_directories(folder);
    fs::create_directory_symlink(outside, folder / "link-to-folder");
    fs::create_symlink(outside / "precious.bin", folder / "link-to-file");
    // A stray old file of someone else's inside the cache folder counts and goes first.
    WriteFile(folder / "stray.bin", 1500);
    fs::last_write_time(folder / "stray.bin",
                        fs::file_time_type::clock::now() - std::chrono::hours(48));

    // The bound is 4000 bytes, and a 1500-byte stray file is 48 hours old. After tiles 0 and 1 the
    // total is 3500. Tile 2 would make 4500, so the stray goes (3000). Tile 3 reaches exactly
    // 4000. Tile 4 would make 5000, so tile 0, now the oldest, goes.
    TTileCache cache(folder, "https://a/{z}/{x}/{y}", 4000);
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(10);
    for (int x = 0; x < 5; ++x) {
        ASSERT_TRUE(cache.Store({2, x, 0}, Bytes(1000, static_cast<std::uint8_t>(x))));
        // Backdating each tile to 10 minus x hours ago fixes the age order the eviction follows,
        // with tile 0 oldest; otherwise each fresh write would be the newest.
        fs::last_write_time(cache.PathFor({2, x, 0}), past + std::chrono::hours(x));
        EXPECT_LE(cache.SizeOnDisk(), 4000U) << x;
    }
    EXPECT_FALSE(fs::exists(folder / "stray.bin"));
    EXPECT_FALSE(cache.Load({2, 0, 0}).has_value());
    for (int x = 1; x < 5; ++x) {
        EXPECT_TRUE(cache.Load({2, x, 0}).has_value()) << x;
    }
    // The links were not followed: the file outside keeps its size, and the link inside the cache
    // still exists.
    EXPECT_EQ(fs::file_size(outside / "precious.bin"), 5000U);
    EXPECT_TRUE(fs::is_symlink(folder / "link-to-file"));

    // A tile larger than the whole bound is refused rather than emptying the cache.
    EXPECT_FALSE(cache.Store({2, 0, 1}, Bytes(5000, 9)));
    EXPECT_TRUE(cache.Load({2, 3, 0}).has_value());
    // A zero bound keeps nothing.
    TTileCache none(dir.Path() / "none", "https://a/{z}/{x}/{y}", 0);
    EXPECT_FALSE(none.Store({1, 0, 0}, Bytes(10, 1)));
}

} // namespace
