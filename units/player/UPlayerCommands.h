#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/UTypes.h"
#include "player/UFavorites.h"

class TAlarmPlayer;
class TLayoutSwitch;
class TPlaybackController;
class TVCR;

// Every command a user can give the player, whichever window, menu, key, tray or desktop
// service gives it. The sleep timer entries are in the order of their tags (off, 5 ... 120
// minutes).
enum class TPlayerCommand : std::uint8_t {
    pcPlay,
    pcPause,
    pcPlayPause,
    pcStop,
    pcNext,
    pcPrevious,
    pcMute,
    pcVolumeUp,
    pcVolumeDown,
    pcRecord,
    pcSplitByTitle,
    pcToggleFavorite, // adds the current station, or removes it when it is a favourite
    pcDefaultPlayer,
    pcMiniPlayer,
    pcTilePlayer,
    pcSleepTimerOff,
    pcSleepTimer5,
    pcSleepTimer10,
    pcSleepTimer15,
    pcSleepTimer20,
    pcSleepTimer30,
    pcSleepTimer60,
    pcSleepTimer90,
    pcSleepTimer120,
    pcEqualizer,
    pcRecorder,
    pcNewStation,
    pcAbout,
    pcITunes,
    pcArtistPicture, // shows the artist picture in place of the logo, or the logo again
    pcFullscreen,
    pcMap,
    // Records the current station in the background (the recorder's list), apart from what
    // plays next.
    pcRecordInBackground,
    pcPreferences,
    // The wake-up alarm while it rings: silence it for its snooze time, or until its next day.
    // While it rings, Pause and Play/Pause snooze it and Stop stops it too, so the desktop's
    // media keys and sound menu reach it.
    pcAlarmSnooze,
    pcAlarmStop,
    pcOpenAddress,       // asks for an address (the clipboard's offered) and plays it
    pcOpenFile,          // asks for an audio file or playlist and plays it
    pcNameFavorite,      // makes the current station a favourite under a name the user gives
    pcStationDetails,    // shows what plays: format, server, stream address, DAB sub-channel
    pcCopyStreamAddress, // copies the address the audio comes from
    pcImportFavorites,
    pcExportFavorites,
    pcExportHistory,
};

inline constexpr std::size_t kPlayerCommandCount =
    static_cast<std::size_t>(TPlayerCommand::pcExportHistory) + 1;

// The command's name in traces and test output ("pcPlay").
[[nodiscard]] std::string_view PlayerCommandName(TPlayerCommand command);
// The sleep timer entry of tag 0..8, and back (nothing for the other commands).
[[nodiscard]] TPlayerCommand SleepTimerCommand(int tag);
[[nodiscard]] std::optional<int> SleepTimerTag(TPlayerCommand command);

// Whether a command can run now, and whether its menu item shows a check mark.
struct TPlayerCommandState {
    bool Enabled = false;
    bool Checked = false;
    bool operator==(const TPlayerCommandState&) const = default;
};

// What the commands need of the windows: effects that only a window can have (dialogs, full
// screen, which windows show) and the state those windows keep. The main window implements it.
// UI thread.
class IPlayerCommandView {
public:
    virtual ~IPlayerCommandView() = default;
    // Recording what plays: starts or stops it (a failure to start is shown by the view).
    virtual void ToggleRecord() = 0;
    [[nodiscard]] virtual bool IsRecording() const = 0;
    // The favourites changed through a command: menus, hearts and the saved list follow.
    virtual void FavoritesChanged() = 0;
    // Makes the layout's windows show (the switch has already been asked).
    virtual void ShowLayout(TPlayerKind kind) = 0;
    virtual void ShowEqualizer() = 0;
    virtual void ShowRecorder() = 0;
    virtual void ShowNewStation() = 0;
    virtual void ShowAbout() = 0;
    virtual void ShowPreferences() = 0;
    virtual void ToggleFullscreen() = 0;
    [[nodiscard]] virtual bool IsFullscreen() const = 0;
    virtual void ToggleMap() = 0;
    [[nodiscard]] virtual bool MapVisible() const = 0;
    // The artist picture: whether one arrived for the song, and whether it is shown.
    [[nodiscard]] virtual bool HasArtistPicture() const = 0;
    [[nodiscard]] virtual bool ShowsArtistPicture() const = 0;
    virtual void SetShowArtistPicture(bool value) = 0;
    virtual void FindInITunes(std::string_view searchString) = 0;
    // A command ran: what shows enabled or checked may have changed.
    virtual void CommandsChanged() = 0;
    // Tells the user why a command did not do what was asked (a station that cannot be
    // recorded in the background); nothing by default.
    virtual void Inform(const std::string& /*text*/) {}
    // Dialogs that end in an address to open (TPlaybackController::OpenAddress), a name for a
    // favourite (SetFavoriteName) or a playlist file to import or export (UFavoritesTransfer);
    // nothing by default.
    virtual void AskAddress() {}
    virtual void AskFile() {}
    virtual void AskFavoriteName(const TFavorite& /*station*/) {}
    virtual void ImportFavorites() {}
    virtual void ExportStations(bool /*history*/) {}
    virtual void ShowStationDetails() {}
    // Puts text on the clipboard.
    virtual void CopyText(const std::string& /*text*/) {}
};

// What asking for a background recording of a station came to.
struct TBackgroundRecord {
    // The station is in the recorder's list now (or, for a DAB service, recorded as what
    // plays).
    bool Recorded = false;
    // For the user: why nothing was added, or how the station is recorded when not in the
    // list; empty when it was simply added.
    std::string Message;
};

// The one list of the player's commands: runs each and answers its state from the playback
// controller, the favourites, the layout switch, the recorder and the view. Every way of
// giving a command (menu and toolbar actions, keys, the mini player, the tile window, the
// desktop's media interface and the tray) goes through Run, and every enabled state and check
// mark shown comes from State. UI thread; all parts outlive this object.
class TPlayerCommands {
public:
    TPlayerCommands(TPlaybackController& player, TFavoriteList& favorites, TLayoutSwitch& layout,
                    IPlayerCommandView& view);
    // The recorder's split-by-title switch; unset, the command does nothing and is unchecked.
    void SetRecorder(TVCR* vcr) { FVCR = vcr; }
    // The alarm; unset, its commands are disabled.
    void SetAlarm(TAlarmPlayer* alarm) { FAlarm = alarm; }

    [[nodiscard]] TPlayerCommandState State(TPlayerCommand command) const;
    // Runs command when it is enabled; returns whether it ran.
    bool Run(TPlayerCommand command);

    // Adds station to the background recordings: what "Record in Background" does for the
    // current station, and the recorder window and every station list's menu for theirs.
    // An internet address is recorded by its own connection, apart from what plays. A DAB
    // service can only be recorded while it plays: the receiver decodes one service at a time,
    // so it is recorded as what plays (Record) and the message says so; any other DAB service
    // is refused with the reason. Local files, unknown addresses and stations recorded already
    // are refused too.
    TBackgroundRecord RecordInBackground(const TFavorite& station);
    // Whether RecordInBackground would add station now.
    [[nodiscard]] bool CanRecordInBackground(const TFavorite& station) const;

private:
    TPlaybackController& FPlayer;
    TFavoriteList& FFavorites;
    TLayoutSwitch& FLayout;
    IPlayerCommandView& FView;
    TVCR* FVCR = nullptr;
    TAlarmPlayer* FAlarm = nullptr;
};
