#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/UIniFile.h"

// Every section, key and default of "tunelark.ini". Owners read and write their values through
// these constants so a key is spelled in one place only.

template <typename T> struct TSetting {
    std::string_view Section;
    std::string_view Key;
    T Default;
};
// A key whose default is not fixed (the window's current position, list entries).
struct TSettingKey {
    std::string_view Section;
    std::string_view Key;
};

inline constexpr std::string_view kSectionGeneral = "General";
inline constexpr std::string_view kSectionEqualizer = "Equalizer";
inline constexpr std::string_view kSectionMiniPlayer = "MiniPlayer";
inline constexpr std::string_view kSectionMetroPlayer = "MetroPlayer";
// List sections: keys "0", "1", "2" ... in order.
inline constexpr std::string_view kSectionFavorites = "Favorites";
inline constexpr std::string_view kSectionHistory = "History";
inline constexpr std::string_view kSectionRecorder = "Recorder";
inline constexpr std::string_view kSectionServer = "Server";

// Built-in size of the main window, the default of General/Width and General/Height.
inline constexpr std::int32_t kMainWindowWidth = 960;
inline constexpr std::int32_t kMainWindowHeight = 640;

// Volume slider position 0..1.
inline constexpr TSetting<double> kSettingVolume{kSectionGeneral, "Volume", 1.0};
// Output device number; -1 is "Automatic", the system default.
inline constexpr TSetting<std::int32_t> kSettingDevices{kSectionGeneral, "Devices", -1};
inline constexpr TSetting<std::int32_t> kSettingLeft{kSectionGeneral, "Left", 0};
inline constexpr TSetting<std::int32_t> kSettingTop{kSectionGeneral, "Top", 0};
inline constexpr TSetting<std::int32_t> kSettingWidth{kSectionGeneral, "Width", kMainWindowWidth};
inline constexpr TSetting<std::int32_t> kSettingHeight{kSectionGeneral, "Height",
                                                       kMainWindowHeight};
// TPlayerKind: 0 pkDefault, 1 pkMiniPlayer, 2 pkTilePlayer.
inline constexpr TSetting<std::int32_t> kSettingPlayerKind{kSectionGeneral, "PlayerKind", 0};
// The current station in TFavorite text form; kept after Stop.
inline constexpr TSetting<std::string_view> kSettingLastStation{kSectionGeneral, "LastStation", ""};
// The chosen visual (0 = none) and, for a plug-in, its name.
inline constexpr TSetting<std::int32_t> kSettingVisual{kSectionGeneral, "Visual", 0};
inline constexpr TSetting<std::string_view> kSettingVisualPlugin{kSectionGeneral, "VisualPlugin",
                                                                 ""};
// The user stopped the last station: the next start shows it without playing it.
inline constexpr TSetting<bool> kSettingLastStationStopped{kSectionGeneral, "LastStationStopped",
                                                           false};
inline constexpr TSetting<bool> kSettingAutoSplit{kSectionGeneral, "AutoSplit", false};
inline constexpr TSetting<std::string_view> kSettingNameScheme{
    kSectionGeneral, "NameScheme", "%date_%time_%station_%event_%title"};
// Empty means the music folder.
inline constexpr TSetting<std::string_view> kSettingRecordingDir{kSectionGeneral, "RecordingDir",
                                                                 ""};
// Seconds of audio a song file gets from before its title change and after the next one,
// 0..600.
inline constexpr TSetting<std::int32_t> kSettingPreRoll{kSectionGeneral, "PreRoll", 0};
inline constexpr TSetting<std::int32_t> kSettingPostRoll{kSectionGeneral, "PostRoll", 0};
// Whether the start plays the last station; off, it is shown ready to play but silent.
inline constexpr TSetting<bool> kSettingPlayLastStation{kSectionGeneral, "PlayLastStation", true};
// The language of the texts, a two-letter code ("de"); empty follows the system locale. Read
// once at the start.
inline constexpr TSetting<std::string_view> kSettingLanguage{kSectionGeneral, "Language", ""};

// Desktop settings, both off until the user turns them on.
inline constexpr std::string_view kSectionDesktop = "Desktop";
// Closing the window hides it into the tray; Quit (menu, tray, desktop) still ends the program.
inline constexpr TSetting<bool> kSettingCloseToTray{kSectionDesktop, "CloseToTray", false};
// A desktop notification shows every new title.
inline constexpr TSetting<bool> kSettingTitleNotifications{kSectionDesktop, "TitleNotifications",
                                                           false};

// Band gains are keys "0" ... "9", signed bytes -128..127, default 0.
inline constexpr std::size_t kEqualizerBandCount = 10;
inline constexpr std::int32_t kDefaultEqualizerGain = 0;
inline constexpr TSetting<std::int32_t> kSettingEqualizerRange{kSectionEqualizer, "Range", 15};
inline constexpr TSetting<bool> kSettingEqualizerEnabled{kSectionEqualizer, "Enabled", false};

// Positions only; the default is the window's current position.
inline constexpr TSettingKey kSettingMiniPlayerLeft{kSectionMiniPlayer, "Left"};
inline constexpr TSettingKey kSettingMiniPlayerTop{kSectionMiniPlayer, "Top"};
// Bounds; the default is the tile window's current bounds.
inline constexpr TSettingKey kSettingMetroPlayerLeft{kSectionMetroPlayer, "Left"};
inline constexpr TSettingKey kSettingMetroPlayerTop{kSectionMetroPlayer, "Top"};
inline constexpr TSettingKey kSettingMetroPlayerWidth{kSectionMetroPlayer, "Width"};
inline constexpr TSettingKey kSettingMetroPlayerHeight{kSectionMetroPlayer, "Height"};
inline constexpr TSetting<bool> kSettingMetroPlayerFullscreen{kSectionMetroPlayer, "Fullscreen",
                                                              false};

// Date of the installed station database.
inline constexpr TSetting<std::string_view> kSettingServerVersion{kSectionServer, "Version",
                                                                  "28.06.2017"};

// Key of entry index in a list section (Favorites, History, Recorder) or of an equalizer band.
[[nodiscard]] inline std::string ListKey(int index) {
    return std::to_string(index);
}

[[nodiscard]] inline double ReadSetting(const TIniFile& ini, const TSetting<double>& setting) {
    return ini.ReadFloat(setting.Section, setting.Key, setting.Default);
}
[[nodiscard]] inline std::int32_t ReadSetting(const TIniFile& ini,
                                              const TSetting<std::int32_t>& setting) {
    return ini.ReadInteger(setting.Section, setting.Key, setting.Default);
}
[[nodiscard]] inline bool ReadSetting(const TIniFile& ini, const TSetting<bool>& setting) {
    return ini.ReadBool(setting.Section, setting.Key, setting.Default);
}
[[nodiscard]] inline std::string ReadSetting(const TIniFile& ini,
                                             const TSetting<std::string_view>& setting) {
    return ini.ReadString(setting.Section, setting.Key, setting.Default);
}

inline void WriteSetting(TIniFile& ini, const TSetting<double>& setting, double value) {
    ini.WriteFloat(setting.Section, setting.Key, value);
}
inline void WriteSetting(TIniFile& ini, const TSetting<std::int32_t>& setting, std::int32_t value) {
    ini.WriteInteger(setting.Section, setting.Key, value);
}
inline void WriteSetting(TIniFile& ini, const TSetting<bool>& setting, bool value) {
    ini.WriteBool(setting.Section, setting.Key, value);
}
inline void WriteSetting(TIniFile& ini, const TSetting<std::string_view>& setting,
                         std::string_view value) {
    ini.WriteString(setting.Section, setting.Key, value);
}

// Outside services. A host is "https://name[:port]", "http://name[:port]" or a bare name (which
// gets "https://"); an empty host switches that service off.
inline constexpr std::string_view kSectionServices = "Services";
// Station-database server: database version, database and station logos. No public server is
// built in: users who host their own directory set it.
inline constexpr TSetting<std::string_view> kSettingServerHost{kSectionServer, "Host", ""};
inline constexpr TSetting<std::string_view> kSettingItunesHost{kSectionServices, "ItunesHost",
                                                               "https://itunes.apple.com"};
inline constexpr TSetting<std::string_view> kSettingLastFmHost{kSectionServices, "LastFmHost",
                                                               "https://ws.audioscrobbler.com"};
// The user's own last.fm API key; without one no artist picture is looked up.
inline constexpr TSetting<std::string_view> kSettingLastFmApiKey{kSectionServices, "LastFmApiKey",
                                                                 ""};
// Affiliate token sent with store searches; left out of the request when empty.
inline constexpr TSetting<std::string_view> kSettingItunesAffiliateToken{
    kSectionServices, "ItunesAffiliateToken", ""};
// Recipient of station proposals; without one a proposed station is only kept in the favourites.
inline constexpr TSetting<std::string_view> kSettingSupportAddress{kSectionServices,
                                                                   "SupportAddress", ""};
// The product's web site, opened by a click on the mini player's wordmark; empty: the click does
// nothing.
inline constexpr TSetting<std::string_view> kSettingHomePage{kSectionServices, "HomePage", ""};
// Host of the Shoutcast directory whose tune-in service resolves stations stored as numbers.
inline constexpr TSetting<std::string_view> kSettingShoutcastHost{kSectionServices, "ShoutcastHost",
                                                                  "yp.shoutcast.com"};

// The map window. Tile addresses hold "{z}", "{x}", "{y}" (and optionally "{s}"); an empty
// template leaves the map to its own offline drawing.
inline constexpr std::string_view kSectionMap = "Map";
// The public OpenStreetMap tile service, used under its tile usage rules (identifying user
// agent, tiles cached on disk).
inline constexpr TSetting<std::string_view> kSettingTileTemplate{
    kSectionMap, "TileTemplate", "https://tile.openstreetmap.org/{z}/{x}/{y}.png"};
// The other map service, chosen with the "gmaps" switch.
inline constexpr TSetting<std::string_view> kSettingGMapsTileTemplate{
    kSectionMap, "GMapsTileTemplate", "https://mt0.google.com/vt/lyrs=m&x={x}&y={y}&z={z}"};
// Whether the map asks the system's location service for the start position.
inline constexpr TSetting<bool> kSettingMapUseLocation{kSectionMap, "UseLocation", true};
// Bound of the on-disk tile cache, in MB.
inline constexpr TSetting<std::int32_t> kSettingTileCacheMB{kSectionMap, "TileCacheMB", 100};
// Place search of the map: the weather service's location search and the second search service
// asked when the first knows the place but sends no usable entry.
inline constexpr TSetting<std::string_view> kSettingPlaceSearchHost{
    kSectionServices, "PlaceSearchHost", "weather.service.msn.com"};
inline constexpr TSetting<std::string_view> kSettingPlaceSearchFallbackHost{
    kSectionServices, "PlaceSearchFallbackHost", "xoap.weather.com"};

// The community station directory: the default source of directory updates (while
// Server/Host is empty), online search, station logos and play reports. OnlineDirectory=false
// sends nothing to it. DirectoryServers (comma-separated base addresses) replaces the discovery
// of its servers. ReportClicks=false keeps plays unreported. DirectoryChecked is the time of the
// last automatic update check (seconds since 1970, UTC), which runs at most once a week.
inline constexpr TSetting<bool> kSettingOnlineDirectory{kSectionServices, "OnlineDirectory", true};
inline constexpr TSetting<std::string_view> kSettingDirectoryServers{kSectionServices,
                                                                     "DirectoryServers", ""};
inline constexpr TSetting<bool> kSettingReportClicks{kSectionServices, "ReportClicks", true};
inline constexpr TSetting<std::string_view> kSettingDirectoryChecked{kSectionServices,
                                                                     "DirectoryChecked", ""};
