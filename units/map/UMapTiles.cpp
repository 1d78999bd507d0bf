/*
 * Converts between degrees, Web Mercator world pixels and tile numbers, builds tile addresses from
 * a URL template, and keeps downloaded tiles in a size-bounded folder. The maths functions are
 * pure and scale by WorldSize; TileAt combines the forward projections with WrapTileX and a clamp.
 * TTileCache serialises Load, Store and Trim on FLock. Store keeps a running byte count in
 * FKnownBytes, which the first Store fills with a full scan through TrimLocked; after that it
 * rescans only when the count passes the bound. Each write goes to a ".part" file that is renamed
 * over the tile, and the ".part" file is removed when writing or renaming fails.
 */
#include "map/UMapTiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <system_error>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UUrl.h"

namespace fs = std::filesystem;

namespace {

// 16 hex digits plus the terminator fill the buffer; the leading zeros give every folder name the
// same length.
[[nodiscard]] std::string Hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// FNV-1a: a stable folder name per template, the same on every run.
[[nodiscard]] std::uint64_t Fnv1a(std::string_view text) {
    // The 64-bit FNV offset basis and prime.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The search resumes after the inserted text, so a replacement that contains `what` is not
// replaced again.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// Only letters of text are lowered, so prefix must already be lower case.
[[nodiscard]] bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c =
            text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

// 256 × 2^zoom: zoom 1 gives 512 pixels.
double WorldSize(int zoom) {
    return std::ldexp(static_cast<double>(kTileSize), zoom);
}

double LongitudeToWorldX(double longitude, int zoom) {
    return (longitude + 180.0) / 360.0 * WorldSize(zoom);
}

// Clamping keeps tan finite and maps the edge latitudes to y 0 and WorldSize. Latitude 0 gives
// mercator 0, so y is half the world.
double LatitudeToWorldY(double latitude, int zoom) {
    const double phi = std::clamp(latitude, -kMaxMercatorLatitude, kMaxMercatorLatitude) *
                       std::numbers::pi / 180.0;
    const double mercator = std::log(std::tan(std::numbers::pi / 4.0 + phi / 2.0));
    return (1.0 - mercator / std::numbers::pi) / 2.0 * WorldSize(zoom);
}

double WorldXToLongitude(double x, int zoom) {
    return x / WorldSize(zoom) * 360.0 - 180.0;
}

// Inverse of LatitudeToWorldY: y 0 gives about 85.05° and y = WorldSize/2 gives 0. Values outside
// the map are not clamped.
double WorldYToLatitude(double y, int zoom) {
    const double n = std::numbers::pi * (1.0 - 2.0 * y / WorldSize(zoom));
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

// % keeps the sign of x, so negative remainders are shifted up. At zoom 2 (4 tiles), x −1 gives 3
// and x 5 gives 1.
int WrapTileX(int x, int zoom) {
    const int count = 1 << zoom;
    const int wrapped = x % count;
    return wrapped < 0 ? wrapped + count : wrapped;
}

TTileId TileAt(double latitude, double longitude, int zoom) {
    const int count = 1 << zoom;
    // Longitude 180 gives x = 2^zoom, which wraps to 0. The southern edge latitude gives y =
    // count, which the clamp turns into count − 1.
    const auto x = static_cast<int>(std::floor(LongitudeToWorldX(longitude, zoom) / kTileSize));
    const auto y = static_cast<int>(std::floor(LatitudeToWorldY(latitude, zoom) / kTileSize));
    return {zoom, WrapTileX(x, zoom), std::clamp(y, 0, count - 1)};
}

std::string ExpandTileTemplate(std::string_view tileTemplate, const TTileId& tile) {
    // Zoom is checked before the shift so that 1 << zoom stays small. The range check then refuses
    // unwrapped x values.
    if (tile.Zoom < 0 || tile.Zoom > kMaxZoom) {
        return {};
    }
    const int count = 1 << tile.Zoom;
    if (tile.X < 0 || tile.X >= count || tile.Y < 0 || tile.Y >= count) {
        return {};
    }
    // The scheme is matched without regard to letter case.
    if (!StartsWithNoCase(tileTemplate, "http://") && !StartsWithNoCase(tileTemplate, "https://")) {
        return {};
    }
    std::string address(tileTemplate);
    // {z}, {x} and {y} are required; {s} is optional.
    for (const std::string_view field : {"{z}", "{x}", "{y}"}) {
        if (address.find(field) == std::string::npos) {
            return {};
        }
    }
    ReplaceAll(address, "{z}", std::to_string(tile.Zoom));
    ReplaceAll(address, "{x}", std::to_string(tile.X));
    ReplaceAll(address, "{y}", std::to_string(tile.Y));
    // X and Y are in range here, so the letter is 'a'..'c': tile x 3, y 5 gives 8 % 3 = 2, which
    // is 'c'.
    const char server[2] = {static_cast<char>('a' + (tile.X + tile.Y) % 3), '\0'};
    ReplaceAll(address, "{s}", server);
    return address;
}

TMapSettings ReadMapSettings(const TIniFile& ini, bool gmaps) {
    TMapSettings settings;
    settings.TileTemplate =
        ReadSetting(ini, gmaps ? kSettingGMapsTileTemplate : kSettingTileTemplate);
    // The clamp bounds the 64-bit byte product at 100000 MB. A setting of 0 gives a bound of 0,
    // and Store then refuses every tile.
    const std::int32_t megabytes = std::clamp(ReadSetting(ini, kSettingTileCacheMB), 0, 100000);
    settings.CacheBytes = static_cast<std::uint64_t>(megabytes) * 1024 * 1024;
    return settings;
}

fs::path DefaultTileCacheDir() {
    fs::path base;
    // A relative or empty XDG_CACHE_HOME is ignored.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        base = fs::path(GetHomeDir()) / ".cache";
    }
    const TVersionRecord& record = GetVersionRecord();
    return base / ApplicationSubfolder(record, "tunelark") / "tiles";
}

// The service folder depends only on the template text, so one template maps to the same folder on
// every run.
TTileCache::TTileCache(fs::path folder, std::string_view tileTemplate, std::uint64_t maxBytes)
    : FFolder(std::move(folder)), FService(FFolder / Hex64(Fnv1a(tileTemplate))),
      FMaxBytes(maxBytes) {}

fs::path TTileCache::PathFor(const TTileId& tile) const {
    return FService / std::to_string(tile.Zoom) / std::to_string(tile.X) /
           (std::to_string(tile.Y) + ".tile");
}

std::optional<std::vector<std::uint8_t>> TTileCache::Load(const TTileId& tile) const {
    std::lock_guard guard(FLock);
    std::ifstream file(PathFor(tile), std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                    std::istreambuf_iterator<char>());
    // An empty file counts as missing; Store never writes one.
    if (file.bad() || bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

bool TTileCache::Store(const TTileId& tile, std::span<const std::uint8_t> bytes) {
    // Checked before locking: empty tiles and tiles larger than the whole bound are refused.
    if (bytes.empty() || bytes.size() > FMaxBytes) {
        return false;
    }
    std::lock_guard guard(FLock);
    // −1 means not yet counted. The first Store scans the folder once, trimming if it is already
    // over the bound, so that later Stores can update the count by arithmetic.
    if (FKnownBytes < 0) {
        TrimLocked(); // counts what is there
    }
    const fs::path path = PathFor(tile);
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    const fs::path temporary = path.string() + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            file.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    // The size of an older copy is subtracted so that a replacement adds only the difference; when
    // there is no old file, the error leaves 0.
    std::int64_t replaced = 0;
    if (const auto old = fs::file_size(path, error); !error) {
        replaced = static_cast<std::int64_t>(old);
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    // Known 900 KB, with a 40 KB tile replacing a 30 KB one, gives 910 KB.
    FKnownBytes += static_cast<std::int64_t>(bytes.size()) - replaced;
    if (FKnownBytes > static_cast<std::int64_t>(FMaxBytes)) {
        TrimLocked();
    }
    return true;
}

void TTileCache::Trim() {
    std::lock_guard guard(FLock);
    TrimLocked();
}

// The bound covers all of FFolder, every service folder included, not just FService.
void TTileCache::TrimLocked() {
    struct TEntry {
        fs::path Path;
        fs::file_time_type Time;
        std::uint64_t Size;
    };
    std::vector<TEntry> files;
    std::uint64_t total = 0;
    std::error_code error;
    // The iterator does not descend into linked folders; links themselves are skipped below, so
    // nothing outside the folder is ever counted or deleted.
    for (fs::recursive_directory_iterator it(FFolder, error), end; !error && it != end;
         it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (error || !fs::is_regular_file(status)) {
            error.clear();
            continue;
        }
        // last_write_time and file_size both report into error, and one check covers both.
        TEntry entry{it->path(), it->last_write_time(error), it->file_size(error)};
        if (error) {
            error.clear();
            continue;
        }
        total += entry.Size;
        files.push_back(std::move(entry));
    }
    if (total > FMaxBytes) {
        // Oldest first, by modification time. A file that cannot be removed stays counted, and the
        // next one is tried.
        std::sort(files.begin(), files.end(),
                  [](const TEntry& a, const TEntry& b) { return a.Time < b.Time; });
        for (const TEntry& entry : files) {
            if (total <= FMaxBytes) {
                break;
            }
            if (fs::remove(entry.Path, error)) {
                total -= entry.Size;
            }
        }
    }
    // The recount replaces the running count with the true total after deletions.
    FKnownBytes = static_cast<std::int64_t>(total);
}

// Takes no lock, so it can run while a Store is writing.
std::uint64_t TTileCache::SizeOnDisk() const {
    std::uint64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(FFolder, error), end; !error && it != end;
         it.increment(error)) {
        if (fs::is_regular_file(it->symlink_status(error))) {
            total += it->file_size(error);
        }
        error.clear();
    }
    return total;
}
