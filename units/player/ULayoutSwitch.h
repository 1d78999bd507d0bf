#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/UTypes.h"
#include "player/UFavorites.h"

class TIniFile;
class TPlaybackController;

// Which of the three window layouts shows: the main window, the mini player or the tile window.
// Only one of them is visible at a time; the others are hidden, never destroyed, so station,
// volume and titles live on in the main window and the controller and simply show in the window
// that takes over. Toolkit-free; UI thread.
class TLayoutSwitch {
public:
    // The windows a layout shows.
    struct TShown {
        bool Main = true;
        bool MiniPlayer = false;
        bool TilePlayer = false;
        bool operator==(const TShown&) const = default;
    };
    // The three layout commands of the Window menu.
    struct TCommandState {
        bool Enabled = false;
        bool Checked = false;
        bool operator==(const TCommandState&) const = default;
    };
    struct TCommands {
        TCommandState Default;
        TCommandState MiniPlayer;
        TCommandState TilePlayer;
        bool operator==(const TCommands&) const = default;
    };

    // Which alternative windows were made; a layout whose window is missing falls back to the
    // main window.
    void SetWindows(bool miniPlayer, bool tilePlayer) {
        FMiniPlayer = miniPlayer;
        FTilePlayer = tilePlayer;
    }
    // The window of this layout was made.
    void AddWindow(TPlayerKind kind) {
        FMiniPlayer = FMiniPlayer || kind == TPlayerKind::pkMiniPlayer;
        FTilePlayer = FTilePlayer || kind == TPlayerKind::pkTilePlayer;
    }
    // The one place that asks whether the screen-reader window is in use: while it is, the
    // layout never changes and the commands stay disabled. Unset: never.
    void SetScreenreaderQuery(std::function<bool()> isScreenreaderMode) {
        FIsScreenreaderMode = std::move(isScreenreaderMode);
    }
    [[nodiscard]] bool IsScreenreaderMode() const {
        return FIsScreenreaderMode && FIsScreenreaderMode();
    }

    // Makes value the active layout and returns the windows to show, or nothing when the
    // layout may not change (screen-reader mode). A layout whose window does not exist becomes
    // pkDefault.
    [[nodiscard]] std::optional<TShown> SetPlayerKind(TPlayerKind value);
    [[nodiscard]] TPlayerKind PlayerKind() const { return FPlayerKind; }
    [[nodiscard]] TCommands Commands() const;

private:
    TPlayerKind FPlayerKind = TPlayerKind::pkDefault;
    bool FMiniPlayer = false;
    bool FTilePlayer = false;
    std::function<bool()> FIsScreenreaderMode;
};

// General/PlayerKind as stored: 0 pkDefault, 1 pkMiniPlayer, 2 pkTilePlayer; any other value
// reads as pkDefault.
[[nodiscard]] TPlayerKind PlayerKindFromSetting(std::int32_t value);
[[nodiscard]] std::int32_t PlayerKindToSetting(TPlayerKind kind);
[[nodiscard]] TPlayerKind ReadPlayerKind(const TIniFile& ini);

// What every view of the player shows (the three layouts, the desktop's media interface and the
// tray), taken from the main window's state each time it changes: the same station, title, play
// state and volume whichever window is in front.
struct TNowPlaying {
    std::string Station; // the station's name; empty when none is chosen
    std::string Url;     // the station's address
    // The title line as the main window shows it: the song, the station's description when no
    // song is known, or the buffer level while opening.
    std::string Title;
    // The artist of the song; empty when none is known (the main window then shows the
    // station's name in its place).
    std::string Artist;
    // The song's title as the stream names it; empty while none is known.
    std::string Song;
    TPlaystate Playstate = TPlaystate::psStop;
    // A channel is open (playing or paused); false while stopped, opening or after a failure.
    bool ChannelOpen = false;
    bool IsFavorite = false;
    float Volume = 1.0F; // 0..1
    bool operator==(const TNowPlaying&) const = default;
};

[[nodiscard]] TNowPlaying NowPlaying(const TPlaybackController& player,
                                     const TFavoriteList& favorites, const std::string& titleLine);
