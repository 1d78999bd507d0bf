#include "player/UPlayerSession.h"

#include <filesystem>

#include "core/UAnonymousThread.h"
#include "core/UDownload.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "dab/UDabTuner.h"
#include "engine/UAudioEngine.h"
#include "player/UAlarmPlayer.h"
#include "player/UDabPlayback.h"
#include "player/UDirectoryClicks.h"
#include "player/UStationDirectory.h"
#include "player/UUpdateCheck.h"
#include "recording/UPlayRecording.h"
#include "recording/UVCR.h"
#include "services/UTrackLookup.h"

namespace {

// How long the exit waits for open tasks and other workers.
constexpr int kTaskWaitMs = 5000;

} // namespace

const char* ShutdownStepName(TShutdownStep step) {
    switch (step) {
    case TShutdownStep::ssArtistPictures:
        return "ssArtistPictures";
    case TShutdownStep::ssSaveSettings:
        return "ssSaveSettings";
    case TShutdownStep::ssStopRecording:
        return "ssStopRecording";
    case TShutdownStep::ssReleaseRecorder:
        return "ssReleaseRecorder";
    case TShutdownStep::ssWriteSettings:
        return "ssWriteSettings";
    case TShutdownStep::ssVisuals:
        return "ssVisuals";
    case TShutdownStep::ssDab:
        return "ssDab";
    case TShutdownStep::ssStopChannel:
        return "ssStopChannel";
    case TShutdownStep::ssPlayer:
        return "ssPlayer";
    case TShutdownStep::ssWindows:
        return "ssWindows";
    case TShutdownStep::ssDirectory:
        return "ssDirectory";
    case TShutdownStep::ssWaitForTasks:
        return "ssWaitForTasks";
    }
    return "ssUnknown";
}

TPlayerSession::TPlayerSession(std::unique_ptr<IAudioEngine> engine, IPlayerView& view,
                               IPlayerCommandView& commandView)
    : FEngine(std::move(engine)),
      FPlayer(std::make_unique<TPlaybackController>(FEngine.get(), view)),
      FCommands(std::make_unique<TPlayerCommands>(*FPlayer, FFavorites, FLayout, commandView)) {}

TPlayerSession::~TPlayerSession() {
    Shutdown();
}

void TPlayerSession::Start(TArtistPictures::TOnPicture onPicture) {
    if (FStarted) {
        return;
    }
    FStarted = true;
    FRecording = std::make_shared<TPlayRecording>(FEngine.get(), VCR());
    FCommands->SetRecorder(&VCR());
    // The list and its switches are saved like the favourites: a while after each change. They
    // change on the UI thread only (the recorder window, the commands).
    VCR().SetOnChange([this] { RequestSave(); });
    FSchedule = std::make_unique<TSchedule>(ScheduleClock(), GetIniFile(), VCR());
    FSchedule->SetOnChange([this] { RequestSave(); });
    FAlarmState = std::make_unique<TAlarm>(ScheduleClock(), GetIniFile());
    FAlarmPlayer = std::make_unique<TAlarmPlayer>(*FAlarmState, *FPlayer, FFavorites,
                                                  GetConfigDir() + "alarm.wav");
    FCommands->SetAlarm(FAlarmPlayer.get());
    FDownloadListener = FPlayer->AddDownloadListener(
        [recording = FRecording](std::span<const std::uint8_t> block) { recording->Write(block); });
    FPlayer->SetRecordingQuery([recording = FRecording] { return recording->IsRecording(); });
    FAudioReady = FAudioSetup.InitAudio(TAudioSetup::kAutomaticDevice);
    StartDab();
    FPlayer->SetAudioAvailable(FAudioReady);
    const std::string logoDir = GetConfigDir() + "Logos/";
    std::error_code ignored;
    std::filesystem::create_directories(logoDir, ignored);
    FPlayer->SetLogoDir(logoDir);
    FPlayer->SetLogoServer(ReadSetting(GetIniFile(), kSettingServerHost));
    FArtistPictures = std::make_unique<TArtistPictures>(std::move(onPicture));
    FDirectoryClicks = std::make_unique<TDirectoryClicks>(GetIniFile(), [this]() -> TTreeSnapshot {
        return FDirectory ? FDirectory->Database() : nullptr;
    });
    // One report per open: a reconnect inside the engine is no new open.
    FOpenedListener = FPlayer->Events().Opened.Add([this](bool) {
        const std::string& url = FPlayer->CurrentStation().Url;
        FHealth->Opened(url);
        if (FDirectoryClicks) {
            (void)FDirectoryClicks->StationOpened(url);
        }
    });
    FOpenFailedListener = FPlayer->Events().OpenFailed.Add([this](const std::string& url) {
        // The third failure in a row marks the station in the list.
        if (FHealth->Failed(url) && FDirectory) {
            FDirectory->List().RefreshRows();
        }
    });
    FNewSongListener =
        FPlayer->Events().NewSong.Add([this](const std::string& artist, const std::string& title) {
            if (FArtistPictures) {
                FArtistPictures->NewSong(
                    {artist, title, FPlayer->CurrentStation().Name, FPlayer->ItunesSearchString()},
                    ReadTrackLookupSettings(GetIniFile()));
            }
        });
}

TStationDirectory& TPlayerSession::Directory(IStationListView& view,
                                             const std::string& stationsCaption,
                                             const std::string& rootCaption) {
    if (!FDirectory) {
        FDirectory = std::make_unique<TStationDirectory>(view, stationsCaption, rootCaption);
        FPlayer->SetBrowser(&FDirectory->Network());
        // The search box also asks the community directory; a station chosen from there is
        // remembered, so that its play is reported like one of the directory's tree.
        FDirectory->List().EnableOnlineSearch(
            GetIniFile(), [this](const TDirectoryStation& station) {
                if (FDirectoryClicks) {
                    FDirectoryClicks->Remember(station.Url, station.Uuid);
                }
            });
        FDirectory->List().SetHealth(FHealth.get());
    }
    return *FDirectory;
}

void TPlayerSession::StartUpdateCheck(TUpdateCallbacks callbacks) {
    FUpdateCheck =
        std::make_unique<TUpdateCheck>(GetIniFile(), GetConfigDir(), std::move(callbacks));
}

TDabPlayback* TPlayerSession::RetryDab() {
    if (FStarted && !FDab && !FShutDown) {
        StartDab();
    }
    return FDab.get();
}

void TPlayerSession::StartDab() {
    IDabTuner* tuner = DabTuner();
    if (tuner == nullptr) {
        return;
    }
    // Without a settings file the tuner library serves every block from a stick.
    FTunerSettings = LoadTunerSettings(TunerSettingsFile()).value_or(StickSettings());
    TDabScanner::THasSource hasSource;
    if (FTunerSettings) {
        hasSource = [sources = FTunerSettings->Sources](std::int32_t kHz) {
            return sources.contains(kHz);
        };
    }
    FDab = std::make_unique<TDabPlayback>(*tuner, GetConfigFile("dabradio.dat", true),
                                          std::move(hasSource));
    // The open worker runs while the receiver lives: Shutdown waits for the tasks before the
    // session, and with it the receiver, goes.
    FDab->OpenFor(*FPlayer);
    // Its services' bytes never pass the download callback: the receiver writes the recording.
    FDab->RecordFor(FRecording);
}

void TPlayerSession::RequestSave() {
    if (FShutDown) {
        return;
    }
    FSaveRequested = true;
    FSaveRequests.Notify();
}

bool TPlayerSession::SaveSettings() {
    FSaveRequested = false;
    try {
        TIniFile& ini = GetIniFile();
        TIniUpdate batch(ini);
        TPlayerSettings settings;
        settings.Volume = FPlayer->Volume();
        settings.PlayerKind = FLayout.PlayerKind();
        FSaveParts.Notify(settings, ini);
        // The screen-reader window stands in for every layout: what the user chose for a normal
        // start stays as it was.
        if (FLayout.IsScreenreaderMode()) {
            const TPlayerSettings stored = ReadPlayerSettings(ini);
            settings.PlayerKind = ReadPlayerKind(ini);
            settings.Bounds = stored.Bounds;
        }
        SavePlayerSettings(ini, settings, FFavorites, FPlayer->History());
        if (FStarted && !FRecorderReleased) {
            VCR().Save();
        }
        return true;
    } catch (...) {
        // Unsaved changes stay in memory; the next save writes them.
        FSaveRequested = true;
        return false;
    }
}

void TPlayerSession::ScheduleTick() {
    if (FSchedule) {
        FSchedule->Check();
    }
    if (FAlarmPlayer) {
        FAlarmPlayer->Tick();
    }
}

void TPlayerSession::Step(TShutdownStep step) {
    try {
        FShutdownSteps.Notify(step);
    } catch (...) {
        // The rest of the exit runs whatever failed in a window's part.
    }
}

void TPlayerSession::Shutdown() {
    if (FShutDown) {
        return;
    }
    FShutDown = true;
    Step(TShutdownStep::ssArtistPictures);
    FNewSongListener.Reset();
    FArtistPictures.reset();
    FOpenedListener.Reset();
    FOpenFailedListener.Reset();
    FDirectoryClicks.reset();
    Step(TShutdownStep::ssSaveSettings);
    (void)SaveSettings();
    Step(TShutdownStep::ssStopRecording);
    if (FRecording) {
        FRecording->StopRecord();
    }
    // Waits for a block being written on the engine's thread.
    FDownloadListener.Reset();
    Step(TShutdownStep::ssReleaseRecorder);
    FCommands->SetAlarm(nullptr);
    FAlarmPlayer.reset();
    FAlarmState.reset();
    FSchedule.reset();
    FCommands->SetRecorder(nullptr);
    FRecorderReleased = true;
    if (FStarted) {
        try {
            ReleaseVCR();
        } catch (...) {
        }
    }
    Step(TShutdownStep::ssWriteSettings);
    try {
        (void)GetIniFile().UpdateFile();
    } catch (...) {
    }
    Step(TShutdownStep::ssVisuals);
    Step(TShutdownStep::ssDab);
    if (FDab) {
        FDab->Shutdown();
    }
    Step(TShutdownStep::ssStopChannel);
    if (FEngine && FAudioReady && FPlayer->Channel() != 0) {
        FEngine->ChannelStop(FPlayer->Channel());
    }
    Step(TShutdownStep::ssPlayer);
    FPlayer->Shutdown();
    Step(TShutdownStep::ssWindows);
    Step(TShutdownStep::ssDirectory);
    FDirectory.reset();
    Step(TShutdownStep::ssWaitForTasks);
    // Logos, pictures, lookups and the update check give up their servers rather than be
    // waited for; so does one that starts while we wait.
    StopRunningDownloads();
    (void)TTaskRegistry::Instance().WaitForAll(kTaskWaitMs, [this] {
        StopRunningDownloads();
        if (FPumpUi) {
            FPumpUi();
        }
    });
}
