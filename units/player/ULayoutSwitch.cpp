/*
 * Decides which player layout is active and how the layout commands look, maps the stored setting
 * to a kind, and gathers the now-playing fields from the playback controller. SetPlayerKind and
 * Commands share FPlayerKind; in screen-reader mode SetPlayerKind returns nullopt and leaves it
 * unchanged, and Commands disables every layout command.
 */
#include "player/ULayoutSwitch.h"

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "player/UPlaybackController.h"

std::optional<TLayoutSwitch::TShown> TLayoutSwitch::SetPlayerKind(TPlayerKind value) {
    if (IsScreenreaderMode()) {
        return std::nullopt;
    }
    TShown shown;
    if (value == TPlayerKind::pkMiniPlayer && FMiniPlayer) {
        shown = {false, true, false};
    } else if (value == TPlayerKind::pkTilePlayer && FTilePlayer) {
        shown = {false, false, true};
    } else {
        // A kind whose layout is not available falls back to the default, returning shown as
        // constructed above.
        value = TPlayerKind::pkDefault;
    }
    FPlayerKind = value;
    return shown;
}

TLayoutSwitch::TCommands TLayoutSwitch::Commands() const {
    const bool free = !IsScreenreaderMode();
    TCommands commands;
    commands.Default = {free, FPlayerKind == TPlayerKind::pkDefault};
    commands.MiniPlayer = {free && FMiniPlayer, FPlayerKind == TPlayerKind::pkMiniPlayer};
    commands.TilePlayer = {free && FTilePlayer, FPlayerKind == TPlayerKind::pkTilePlayer};
    return commands;
}

TPlayerKind PlayerKindFromSetting(std::int32_t value) {
    // Any value other than 1 or 2 reads as the default.
    switch (value) {
    case 1:
        return TPlayerKind::pkMiniPlayer;
    case 2:
        return TPlayerKind::pkTilePlayer;
    default:
        return TPlayerKind::pkDefault;
    }
}

std::int32_t PlayerKindToSetting(TPlayerKind kind) {
    return static_cast<std::int32_t>(kind);
}

TPlayerKind ReadPlayerKind(const TIniFile& ini) {
    return PlayerKindFromSetting(ReadSetting(ini, kSettingPlayerKind));
}

TNowPlaying NowPlaying(const TPlaybackController& player, const TFavoriteList& favorites,
                       const std::string& titleLine) {
    TNowPlaying now;
    const TFavorite& station = player.CurrentStation();
    now.Station = station.Name;
    now.Url = station.Url;
    now.Title = titleLine;
    now.Song = player.CurrentTitle();
    // An artist equal to the station name is left out, so the station is not named twice.
    if (player.CurrentArtist() != station.Name) {
        now.Artist = player.CurrentArtist();
    }
    now.Playstate = player.Playstate();
    now.ChannelOpen = player.IsPlayback();
    // An empty address never counts as a favourite, even when an entry has an empty Url.
    now.IsFavorite = !station.Url.empty() && FavoriteIndex(favorites, station.Url) >= 0;
    now.Volume = player.Volume();
    return now;
}
