#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ULifetime.h"
#include "core/UListeners.h"
#include "core/UTypes.h"
#include "engine/UAudioEngine.h"
#include "player/ULogoLoader.h"
#include "player/UStationDetails.h"

class TNetworkStreams;

// What the playback controller asks of the window that shows it. UI thread only.
class IPlayerView {
public:
    virtual ~IPlayerView() = default;
    virtual void SetStationLabel(const std::string& text) = 0;
    virtual void SetTitleLabel(const std::string& text) = 0;
    [[nodiscard]] virtual std::string StationLabel() const = 0;
    [[nodiscard]] virtual std::string TitleLabel() const = 0;
    // Copies the labels into the toolbar and shows the controller's state on the buttons.
    virtual void UpdatePlayerView() = 0;
    // Shows the station logo (a local file or fetched picture bytes); an empty logo shows the
    // built-in "Unknown" picture. Also paints the background from it.
    virtual void ShowStationLogo(const TStationLogo& logo) = 0;
    // Paints the background without a picture.
    virtual void ClearBackground() = 0;
    virtual void SetRecordEnabled(bool enabled) = 0;
    // The station list is disabled during a DAB scan; opening is refused then.
    [[nodiscard]] virtual bool StationListEnabled() const = 0;
    virtual void HistoryChanged() = 0;
    // Moves the volume sliders (0..1) without applying anything.
    virtual void ShowVolume(float volume) = 0;
    // Sleep timer: (re)start counting intervalMs from now, or stop.
    virtual void StartSleepTimer(std::uint32_t intervalMs) = 0;
    virtual void StopSleepTimer() = 0;
};

// Opens the addresses of one kind that the engine cannot open itself (DAB services).
class IStreamOpener {
public:
    virtual ~IStreamOpener() = default;
    // Open worker: opens address and returns the engine stream (0 on failure). cancelled()
    // turns true when the open was given up.
    [[nodiscard]] virtual TEngineHandle OpenStream(IAudioEngine& engine, const std::string& address,
                                                   const std::function<bool()>& cancelled) = 0;
    // UI thread: stops what plays; late data are dropped from then on and the stream is freed.
    // Called before the controller forgets the channel.
    virtual void StopStream() = 0;
    // UI thread: adds what the opener knows of the stream it opened to details.
    virtual void AddDetails(TStreamDetails& /*details*/) {}
};

// What the controller tells its listeners. Each event has any number of them, each heard until
// its handle goes (core/UListeners.h); nobody takes an event from another. UI thread.
struct TPlayerEvents {
    // A new title arrived whose artist is neither the title shown before nor the station's name:
    // the artist picture and the played-songs list follow it.
    TListeners<const std::string&, const std::string&> NewSong;
    // The stream stopped: recording stops too.
    TListeners<> Stopped;
    // A new channel opened, after its volume is set and before it plays: the equalizer and the
    // renderer follow it.
    TListeners<TEngineHandle> ChannelOpened;
    // A station was chosen: its name and FM frequency in Hz (0: none), for the dial.
    TListeners<const std::string&, std::int32_t> Selected;
    // An open finished with a channel; fromFavorite as LoadFromFile had it.
    TListeners<bool> Opened;
    // An open ended without a channel (refused, unreachable, not audio): the station's address.
    TListeners<const std::string&> OpenFailed;
    // The labels show a new title: a running recording may split.
    TListeners<> TitleChanged;
};

// Encoded stream blocks as received, on the engine's thread. Shared with the channels' callbacks,
// which may outlive the controller by a block.
using TDownloadListeners = TListeners<std::span<const std::uint8_t>>;

enum class TPlayAction : std::uint8_t { paPlay, paPause, paStop };

// The player's road from a chosen station to sound and titles, without widgets: logo and
// history on selection, opening on a background task with the buffer display, play, pause,
// stop, volume, mute, sleep timer, station stepping, metadata, playlists and reloading.
//
// UI thread, except where said. The open task and engine callbacks reach the UI thread only
// through UiThread().
class TPlaybackController {
public:
    static constexpr std::size_t kMaxHistory = 11;
    static constexpr std::uint32_t kSlideOutMs = 2000;
    // Sleep timer entries by tag: 0 off, then 5 ... 120 minutes.
    static constexpr std::uint32_t kSleepMinutes[9] = {0, 5, 10, 15, 20, 30, 60, 90, 120};

    // engine may be null (no audio): nothing ever opens then.
    TPlaybackController(IAudioEngine* engine, IPlayerView& view);
    ~TPlaybackController();
    TPlaybackController(const TPlaybackController&) = delete;
    TPlaybackController& operator=(const TPlaybackController&) = delete;

    void SetBrowser(TNetworkStreams* browser) { FBrowser = browser; }
    // Program end, before the browser goes: an open still under way is given up (the engine
    // breaks it off; a late result is dropped) and the browser is forgotten.
    void Shutdown();
    [[nodiscard]] TPlayerEvents& Events() { return FEvents; }
    // The blocks of every stream opened from now on go to listener (engine thread) until the
    // handle goes.
    [[nodiscard]] TListenerHandle AddDownloadListener(TDownloadListeners::TListener listener) {
        return FDownload->Add(std::move(listener));
    }
    // Addresses that contain marker ("DAB:") open through opener until the handle goes; without
    // one they fail at once. The handle must go before opener, and opens still under way must
    // have ended (the window waits for its tasks).
    [[nodiscard]] TListenerHandle AddOpener(std::string marker, IStreamOpener& opener);
    // Whether what plays is being recorded: Pause then only silences the channel so the
    // download goes on. Unset: never.
    void SetRecordingQuery(std::function<bool()> isRecording) {
        FIsRecording = std::move(isRecording);
    }
    void SetLogoDir(std::string dir) { FLogos.SetLogoDir(std::move(dir)); }
    // Host of the station-database server that serves logos; empty = no logo downloads.
    void SetLogoServer(std::string host) { FLogos.SetLogoServer(std::move(host)); }
    void SetAudioAvailable(bool available) { FAudioAvailable = available; }
    // Localised text shown in the title line when a station cannot be opened.
    void SetNotAvailableText(std::string text) { FNotAvailableText = std::move(text); }
    void SetNotAudioText(std::string text) { FNotAudioText = std::move(text); }
    // The title line's text when the DAB receiver lost its source; ": " and the reason follow.
    void SetReceiverLostText(std::string text) { FReceiverLostText = std::move(text); }
    [[nodiscard]] bool AudioAvailable() const { return FAudioAvailable; }

    // The station-selection event; fromBrowser is false for favourites, history and the last
    // station.
    void DoRadioSelect(bool fromBrowser, const std::string& url, const std::string& station,
                       const std::string& description, const std::string& thumbNail,
                       TItemType itemType, std::int32_t frequency);
    // Plays an address given by hand, the command line or the desktop. It is named after the
    // favourite with that address; else after the file or the host until the stream names
    // itself (icy-name), which then renames it in the window and the history.
    void OpenAddress(const std::string& address, const TFavoriteList& favourites);
    // The station of the last session at start-up, playing or (stopped) only shown. A
    // favourite comes back with the favourites as its Previous/Next list, as when it was
    // chosen from them.
    void RestoreStation(const TFavorite& station, bool stopped, const TFavoriteList& favourites);
    // Plays entry index of a list the user chose from (favourites or history, in the order the
    // menu shows them); Previous/Next then step through that list. Ignored while tuning or when
    // index is past the end.
    void SelectFromList(std::vector<TFavorite> list, std::size_t index);
    // Makes station the current one in the stopped state without opening it: its name,
    // description and logo show, and Play opens it.
    void ShowStation(const TFavorite& station);
    void LoadFromFile(const std::string& filename, bool fromFavorite);
    void StopVideo();
    void Reload();
    void NextPlaylistFile();
    void UpdateMetaData();
    void UpdatePlaystate();
    void actPlayExecute(TPlayAction action);

    // Volume slider position 0..1; applies it to the channel.
    void SetVolume(float volume);
    [[nodiscard]] float Volume() const { return FVolume; }
    void VolumeUp() { SetVolume(FVolume + 0.01F); }
    void VolumeDown() { SetVolume(FVolume - 0.01F); }
    // Wheel delta in eighths of a degree (120 per notch).
    void MouseWheel(int delta) { SetVolume(FVolume + static_cast<float>(delta) / 20.0F / 100.0F); }
    void actMuteExecute();
    [[nodiscard]] bool MuteChecked() const { return FLastAudioValue != 0 && FVolume == 0; }

    // Sleep timer: tag 0 = off, 1..8 = 5 ... 120 minutes.
    void SetSleepTimer(int tag);
    [[nodiscard]] int SleepTimerTag() const { return FSleepTag; }
    void tmrStopTimer();

    void TuneNextStation() { TuneStation(+1); }
    void TunePreviousStation() { TuneStation(-1); }
    // The one-second housekeeping tick (after the first one).
    void HousekeepingTick();

    [[nodiscard]] bool IsPlayback() const { return FChannel != 0; }
    // A stream is open and the address being played is a DAB service.
    [[nodiscard]] bool IsDAB() const {
        return FChannel != 0 && FReloadFilename.find("DAB:") != std::string::npos;
    }
    // The dynamic label of the DAB service (with its DL Plus artist and title, empty when not
    // sent), once a second from the window's tick: while a DAB service plays and no open is in
    // progress it becomes the title; a new song goes to the played songs.
    void ShowDabLabel(const std::string& label, const std::string& artist,
                      const std::string& title);
    // The DAB receiver's source ended for good (a stick unplugged, a server gone) while a DAB
    // service played or was opening: the service stops, the title line says why, and Play
    // opens it again (the tuner tries the source anew). Ignored when no DAB service is current.
    void DabReceiverLost(const std::string& reason);
    [[nodiscard]] TEngineHandle Channel() const { return FChannel; }
    // What plays, read now from the engine (format, server headers, the address the audio
    // comes from) and from the opener of its kind (a DAB service's ensemble and sub-channel);
    // empty while nothing is open.
    [[nodiscard]] TStreamDetails Details();
    [[nodiscard]] TPlaystate Playstate() const { return FPlaystate; }
    [[nodiscard]] bool Tuning() const { return FTuning; }
    // Play resumes a paused channel or opens the current station again (after Stop or a
    // failed open).
    [[nodiscard]] bool CanPlay() const {
        return FEngine != nullptr && FAudioAvailable && !FTuning &&
               FPlaystate != TPlaystate::psPlay && (IsPlayback() || !FCurrentStation.Url.empty());
    }
    [[nodiscard]] bool CanPauseOrStop() const {
        return IsPlayback() && FPlaystate == TPlaystate::psPlay;
    }
    // Stop also ends an open still under way, however long the station takes.
    [[nodiscard]] bool CanStop() const { return CanPauseOrStop() || FTuning; }
    [[nodiscard]] const TFavorite& CurrentStation() const { return FCurrentStation; }
    // The last open of the current station failed (refused, unreachable, or lost and not
    // reopened); cleared by the next open.
    [[nodiscard]] bool StreamFailed() const { return FStreamFailed; }
    // Whether Previous (-1) or Next (+1) has a station to go to.
    [[nodiscard]] bool CanStep(int step) const;
    [[nodiscard]] const std::string& CurrentArtist() const { return FCurrentArtist; }
    [[nodiscard]] const std::string& CurrentTitle() const { return FCurrentTitle; }
    [[nodiscard]] const std::string& ItunesSearchString() const { return FItunesSearchString; }
    [[nodiscard]] const std::string& ReloadFilename() const { return FReloadFilename; }
    [[nodiscard]] std::vector<std::string> Playlist() const;
    [[nodiscard]] const TFavoriteList& History() const { return FHistory; }
    TFavoriteList& History() { return FHistory; }
    [[nodiscard]] bool RecordEnabled() const { return FRecordEnabled; }

private:
    struct TOpenResult {
        TEngineHandle Channel = 0;
        bool HasPlaylist = false;
        std::vector<std::string> Playlist;
        bool RecordEnabled = false;
        // The engine read what came but it was not audio.
        bool NotAudio = false;
    };

    // One open from LoadFromFile to FinishOpen, and then the channel it brought. Shared by the
    // controller, the open task and the channel's engine callbacks. The controller cancels it
    // when another open starts or playback stops; whatever arrives for a cancelled open (the
    // task's result, a title or end of the old channel) is dropped.
    class TOpenRequest {
    public:
        // Any thread.
        void Cancel() { FCancelled = true; }
        [[nodiscard]] bool Cancelled() const { return FCancelled; }
        // Written by the open task, read by its finish step on the UI thread after the task ended.
        TOpenResult Result;

    private:
        std::atomic<bool> FCancelled{false};
    };

    void AddToHistory(const TFavorite& station);
    // Takes the stream's icy-name for a station opened by address.
    void RenameFromStream();
    void TuneStation(int step);
    // Index of the station to step to in the step list or the browser's list; -1 for none.
    [[nodiscard]] int StepTarget(int step) const;
    // Labels of the stopped look: the station's name and description.
    void ShowStationLabels();
    void ApplyVolume();
    void CancelOpen();
    void FinishOpen(TOpenResult result);
    void ConnectSyncs(TEngineHandle channel, const std::shared_ptr<TOpenRequest>& open);
    // Worker thread: opens the stream, showing the buffer level through showBuffer (which
    // waits for the UI thread). Touches no controller state.
    using TOpenOther = std::function<TEngineHandle(IAudioEngine& engine, const std::string& address,
                                                   const std::function<bool()>& cancelled)>;
    struct TOpener {
        std::string Marker;
        IStreamOpener* Opener = nullptr;
        TLifetimeToken Token;
    };
    // What the open worker hands the engine for the stream's blocks, and what it opens an address
    // of another kind with (empty: none registered).
    [[nodiscard]] TDownloadProc DownloadProc() const;
    [[nodiscard]] TOpenOther OpenOther(const std::string& filename);
    // The opener registered for filename, or none (null Opener).
    [[nodiscard]] TOpener OpenerFor(const std::string& filename);
    static bool OpenStream(IAudioEngine& engine, const TDownloadProc& download,
                           const TOpenOther& openDab, const std::string& filename,
                           const std::string& extension, TOpenRequest& open,
                           const std::function<void(const std::string&)>& showBuffer);

    IAudioEngine* FEngine;
    IPlayerView& FView;
    TNetworkStreams* FBrowser = nullptr;
    TPlayerEvents FEvents;
    std::shared_ptr<TDownloadListeners> FDownload = std::make_shared<TDownloadListeners>();
    std::vector<TOpener> FOpeners;
    std::function<bool()> FIsRecording;
    TLogoLoader FLogos;
    bool FAudioAvailable = true;
    // Paused while recording: the channel plays on at volume 0 so the download goes on.
    bool FSilentPause = false;

    TEngineHandle FChannel = 0;
    TPlaystate FPlaystate = TPlaystate::psStop;
    bool FTuning = false;
    TFavorite FCurrentStation;
    std::string FReloadFilename;
    // The selected station's record, written as the last station once its open succeeds.
    std::string FPendingLastStation;
    bool FReloadFromFavorite = false;
    bool FHasPlaylist = false;
    std::vector<std::string> FPlaylist;
    std::string FCurrentArtist;
    std::string FCurrentTitle;
    std::string FItunesSearchString;
    // DAB: the DL Plus title of the song last handed to OnNewSong.
    std::string FDabSongTitle;
    // DAB: the dynamic label the title line shows.
    std::string FDabLabel;
    float FVolume = 1.0F;
    float FLastAudioValue = 0.0F;
    int FSleepTag = 0;
    bool FRecordEnabled = false;
    bool FStreamFailed = false;
    bool FCurrentFromFavorite = false;
    // The current station has only a provisional name that the stream's own may replace.
    bool FNameFromStream = false;
    std::string FNotAvailableText = "Stream not available!";
    std::string FNotAudioText = "Not an audio stream";
    std::string FReceiverLostText = "DAB receiver lost";
    // The list the current station was chosen from when it was not the browser's; empty when
    // Previous/Next follow the browser's current list.
    std::vector<TFavorite> FStepList;
    TFavoriteList FHistory;
    // The open in flight or the one that brought FChannel; null once stopped.
    std::shared_ptr<TOpenRequest> FOpen;
    // Last: ends first, so callbacks stop reaching the controller before its fields go.
    TLifetime FLifetime;
};
