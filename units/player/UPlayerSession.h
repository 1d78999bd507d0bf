#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/UListeners.h"
#include "dab/UTunerSettings.h"
#include "player/UArtistPictures.h"
#include "player/UAudioSetup.h"
#include "player/UFavorites.h"
#include "player/ULayoutSwitch.h"
#include "player/UPlaybackController.h"
#include "player/UPlayerCommands.h"
#include "player/UPlayerSettings.h"

class IAudioEngine;
class IStationListView;
class TAlarm;
class TAlarmPlayer;
class TDabPlayback;
class TIniFile;
class TPlayRecording;
class TSchedule;
class TStationDirectory;
class TUpdateCheck;
class TDirectoryClicks;
class TStationHealth;
struct TUpdateCallbacks;

// The steps of the program's exit, in the order TPlayerSession::Shutdown takes them. The windows
// hear each step before the session does its own part of it, and do theirs then.
enum class TShutdownStep : std::uint8_t {
    ssArtistPictures,  // pictures still on their way are dropped
    ssSaveSettings,    // the settings are saved, with the windows' parts (SaveParts)
    ssStopRecording,   // recording what plays ends: it writes into the recorder released next
    ssReleaseRecorder, // background recordings stop; the recorder's list is saved
    ssWriteSettings,   // the settings file is written
    ssVisuals,         // the window's renderer and equalizer end, before the engine's channel
    ssDab,             // a scan and a DAB open still waiting end, before the waits below
    ssStopChannel,     // the engine stops the channel that plays
    ssPlayer,          // an open still under way is given up; the browser is forgotten
    ssWindows,         // the other layouts' browsers end
    ssDirectory,       // the browser thread ends, before the widgets its notifications touch
    ssWaitForTasks,    // open tasks end, before the engine they use
};
[[nodiscard]] const char* ShutdownStepName(TShutdownStep step);

// The player program without its windows: owns the audio engine, the playback controller, the
// favourites (the history is the controller's), the layout switch and the command list, the
// station directory, recording what plays, the DAB receiver, artist pictures and the database
// update check. It
// starts them in the program's order and ends them in one Shutdown, whose order the windows join
// through ShutdownSteps. The main window builds widgets and calls the session; a layout is a
// view of it. UI thread.
class TPlayerSession {
public:
    // engine may be null: the player then runs without sound. view shows the player;
    // commandView does what only a window can (dialogs, full screen). Both outlive the session;
    // neither is called before Start.
    TPlayerSession(std::unique_ptr<IAudioEngine> engine, IPlayerView& view,
                   IPlayerCommandView& commandView);
    ~TPlayerSession();
    TPlayerSession(const TPlayerSession&) = delete;
    TPlayerSession& operator=(const TPlayerSession&) = delete;

    // Start-up, in the program's order: the recorder and recording what plays, the audio device
    // (automatic), the logo folder and server, artist pictures (onPicture: a picture for a song
    // arrived, or none: empty bytes).
    void Start(TArtistPictures::TOnPicture onPicture);
    // The station directory over view; made on first use.
    TStationDirectory& Directory(IStationListView& view, const std::string& stationsCaption,
                                 const std::string& rootCaption);
    // The directory, or null before it is made and after Shutdown.
    [[nodiscard]] TStationDirectory* Directory() const { return FDirectory.get(); }
    void StartUpdateCheck(TUpdateCallbacks callbacks);
    [[nodiscard]] TUpdateCheck* UpdateCheck() const { return FUpdateCheck.get(); }
    // Play reports to the community directory; made at Start.
    [[nodiscard]] TDirectoryClicks* DirectoryClicks() const { return FDirectoryClicks.get(); }

    [[nodiscard]] IAudioEngine* Engine() const { return FEngine.get(); }
    [[nodiscard]] TAudioSetup& AudioSetup() { return FAudioSetup; }
    [[nodiscard]] bool AudioReady() const { return FAudioReady; }
    [[nodiscard]] TPlaybackController& Player() { return *FPlayer; }
    [[nodiscard]] const TPlaybackController& Player() const { return *FPlayer; }
    [[nodiscard]] TPlayerCommands& Commands() { return *FCommands; }
    [[nodiscard]] const TPlayerCommands& Commands() const { return *FCommands; }
    [[nodiscard]] TFavoriteList& Favorites() { return FFavorites; }
    [[nodiscard]] TLayoutSwitch& Layout() { return FLayout; }
    // The DAB receiver, through which the player opens "DAB:" addresses; null without a tuner
    // and before Start. The exit ends its scan and open (ssDab).
    [[nodiscard]] TDabPlayback* Dab() const { return FDab.get(); }
    // When the session started without a tuner, asks for one again (a stick plugged in since)
    // and starts the DAB receiver; the receiver, null while there is still no tuner. UI thread.
    TDabPlayback* RetryDab();
    // The tuner's settings file as read when the receiver started (its sources decide which
    // channels a scan tunes); without a file, every block of a stick.
    [[nodiscard]] const std::optional<TTunerSettings>& TunerSettings() const {
        return FTunerSettings;
    }
    // Scheduled recordings and the alarm; null before Start and after the recorder is
    // released at the exit.
    [[nodiscard]] TSchedule* Schedule() const { return FSchedule.get(); }
    [[nodiscard]] TAlarmPlayer* Alarm() const { return FAlarmPlayer.get(); }
    // Every second from the window's timer: starts and ends scheduled recordings and rings the
    // alarm when they are due.
    void ScheduleTick();
    // Recording what plays; shared with the engine's download callback.
    [[nodiscard]] const std::shared_ptr<TPlayRecording>& Recording() const { return FRecording; }

    // Favourites, history, volume, layout and the recorder's list, with what the windows add
    // (SaveParts), saved in one atomic write of the settings file, so a kill leaves the old or the
    // new settings. A change asks with RequestSave; the window's timer, started by SaveRequests,
    // calls SaveSettings a while after the last ask, so a burst of changes costs one save and a
    // kill loses at most that while. The exit saves once more (ssSaveSettings). Nothing is asked
    // for after Shutdown.
    void RequestSave();
    [[nodiscard]] bool SaveRequested() const { return FSaveRequested; }
    [[nodiscard]] TListeners<>& SaveRequests() { return FSaveRequests; }
    // A window's part of the save: its bounds into the settings, its own keys into the file.
    [[nodiscard]] TListeners<TPlayerSettings&, TIniFile&>& SaveParts() { return FSaveParts; }
    // Saves now; false when writing failed (the request then stays for the next save).
    bool SaveSettings();

    // The windows' part of the exit: listener hears every step (see TShutdownStep).
    [[nodiscard]] TListeners<TShutdownStep>& ShutdownSteps() { return FShutdownSteps; }
    // Runs while the tasks are waited for, so that a task waiting for the UI thread can finish.
    void SetPumpUi(std::function<void()> pumpUi) { FPumpUi = std::move(pumpUi); }
    // The ordered exit; runs once (the destructor runs it when nobody did).
    void Shutdown();
    [[nodiscard]] bool ShutDown() const { return FShutDown; }

private:
    void Step(TShutdownStep step);
    void StartDab();

    std::unique_ptr<IAudioEngine> FEngine;
    TAudioSetup FAudioSetup{FEngine.get()};
    bool FAudioReady = false;
    TFavoriteList FFavorites;
    TLayoutSwitch FLayout;
    std::unique_ptr<TPlaybackController> FPlayer;
    std::unique_ptr<TPlayerCommands> FCommands;
    std::optional<TTunerSettings> FTunerSettings;
    // After FPlayer: its opener registration goes before the player.
    std::unique_ptr<TDabPlayback> FDab;
    std::shared_ptr<TPlayRecording> FRecording;
    std::unique_ptr<TSchedule> FSchedule;
    std::unique_ptr<TAlarm> FAlarmState;
    std::unique_ptr<TAlarmPlayer> FAlarmPlayer;
    std::unique_ptr<TArtistPictures> FArtistPictures;
    std::unique_ptr<TUpdateCheck> FUpdateCheck;
    std::unique_ptr<TDirectoryClicks> FDirectoryClicks;
    TListenerHandle FOpenedListener;
    TListenerHandle FOpenFailedListener;
    std::unique_ptr<TStationHealth> FHealth = std::make_unique<TStationHealth>();
    std::unique_ptr<TStationDirectory> FDirectory;
    TListeners<TShutdownStep> FShutdownSteps;
    TListeners<> FSaveRequests;
    TListeners<TPlayerSettings&, TIniFile&> FSaveParts;
    bool FSaveRequested = false;
    std::function<void()> FPumpUi;
    bool FStarted = false;
    // The recorder is gone (ssReleaseRecorder): a save no longer writes its list.
    bool FRecorderReleased = false;
    bool FShutDown = false;
    // Last: they go before the parts they reach.
    TListenerHandle FDownloadListener;
    TListenerHandle FNewSongListener;
};
