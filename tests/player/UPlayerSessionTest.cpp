/*
 * Tests the player session, which is built from an audio engine and one view object, and provides
 * the player, commands, recorder, favorites, station directory, DAB receiver and settings saving.
 * The fixture points the recording folder at a private config folder, installs a queued UI thread,
 * and gives the session a callback that runs pending UI work. Tests observe the exit through a
 * ShutdownSteps listener that is called once per step. They check the order of the steps, that the
 * exit runs only once and survives a throwing listener, that Pause keeps a recorded channel
 * running, that the session keeps a DAB receiver, and the debounced settings save.
 */
#include "player/UPlayerSession.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/USettings.h"
#include "core/UUiThread.h"
#include "dab/UDabTuner.h"
#include "engine/UAudioEngine.h"
#include "player/UDabPlayback.h"
#include "player/UStationDirectory.h"
#include "recording/UPlayRecording.h"
#include "recording/UVCR.h"
#include "support/UPrivateConfig.h"
#include "support/UQuietPlayerView.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

namespace fs = std::filesystem;

// One object serves as player view, station list view and command view. Only the navigator keeps
// state: Add counts up, and GoBack(index) keeps the entries up to and including index.
class TSessionView : public TQuietPlayerView, public IStationListView, public IPlayerCommandView {
public:
    void ShowStationRows(const std::string&, const std::vector<TStationRow>&) override {}
    void NavigatorAdd(const std::string&) override { ++Navigator; }
    void NavigatorGoBack(int index) override { Navigator = index + 1; }
    int NavigatorCount() const override { return Navigator; }

    void ToggleRecord() override {}
    bool IsRecording() const override { return false; }
    void FavoritesChanged() override {}
    void ShowLayout(TPlayerKind) override {}
    void ShowEqualizer() override {}
    void ShowRecorder() override {}
    void ShowNewStation() override {}
    void ShowAbout() override {}
    void ShowPreferences() override {}
    void ToggleFullscreen() override {}
    bool IsFullscreen() const override { return false; }
    void ToggleMap() override {}
    bool MapVisible() const override { return false; }
    bool HasArtistPicture() const override { return false; }
    bool ShowsArtistPicture() const override { return false; }
    void SetShowArtistPicture(bool) override {}
    void FindInITunes(std::string_view) override {}
    void CommandsChanged() override {}

    int Navigator = 0;
};

class PlayerSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        FConfig = UsePrivateConfigFolder("tunelark-session-cfg");
        fs::create_directories(FConfig / "Music");
        // The recording folder is written into the settings before the session exists and points
        // inside the private folder, which TearDown deletes.
        GetIniFile().WriteString(kRecorderGeneral, kKeyRecordingDir, (FConfig / "Music").string());
        SetUiThread(&FUi);
        FSession = std::make_unique<TPlayerSession>(CreateAudioEngine(), FView, FView);
        // The session gets a way to run the UI work queued on FUi when it needs to.
        FSession->SetPumpUi([this] { FUi.RunPending(); });
    }

    void TearDown() override {
        // The session is destroyed before waiting for tasks, so tasks it leaves behind are
        // included in the wait.
        FSession.reset();
        FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
        SetUiThread(nullptr);
        ReleaseIniFile();
        std::error_code ignored;
        fs::remove_all(FConfig, ignored);
    }

    fs::path FConfig;
    TQueuedUiThread FUi;
    TSessionView FView;
    std::unique_ptr<TPlayerSession> FSession;
    TTestHttpServer FServer;
};

// The exit of a program that plays and records: every step in the program's order, recording
// what plays ended before the recorder it writes into is released, and the browser gone before
// the tasks are waited for.
TEST_F(PlayerSession, ShutdownTakesEveryStepInOrderAndEndsRecordingBeforeTheRecorder) {
    auto title = std::make_shared<TStreamTitle>("Some Artist - Some Song");
    FServer.Handle("/live", IcyStream(title, 30));
    FSession->Start([](const TArtistPictureRequest&, std::vector<std::uint8_t>) {});
    ASSERT_TRUE(FSession->AudioReady());
    (void)FSession->Directory(FView, "Stations", "Root");
    TPlaybackController& player = FSession->Player();
    player.DoRadioSelect(false, FServer.Url("/live"), "Loopback", "", "", TItemType::itRadio, 0);
    ASSERT_TRUE(FUi.PumpUntil(
        [&] { return player.Playstate() == TPlaystate::psPlay && !player.Tuning(); }, 10000));
    std::string error;
    // A recording is active at the start of the exit, so the listener can show that
    // ssStopRecording ended it before ssReleaseRecorder ran.
    ASSERT_TRUE(FSession->Recording()->StartRecord(player.Channel(), "Loopback", "Some Artist",
                                                   "Some Song", error))
        << error;

    std::vector<std::string> steps;
    const TListenerHandle listening = FSession->ShutdownSteps().Add([&](TShutdownStep step) {
        std::string entry = ShutdownStepName(step);
        if (step == TShutdownStep::ssReleaseRecorder) {
            entry += FSession->Recording()->IsRecording() ? " recording" : " stopped";
        }
        if (step == TShutdownStep::ssWaitForTasks) {
            entry += FSession->Directory() != nullptr ? " directory" : " no directory";
        }
        steps.push_back(entry);
    });
    FSession->Shutdown();
    // The twelve steps in their fixed order. The recording has stopped at ssReleaseRecorder, and
    // the directory is already gone at ssWaitForTasks.
    EXPECT_EQ(steps,
              (std::vector<std::string>{"ssArtistPictures", "ssSaveSettings", "ssStopRecording",
                                        "ssReleaseRecorder stopped", "ssWriteSettings", "ssVisuals",
                                        "ssDab", "ssStopChannel", "ssPlayer", "ssWindows",
                                        "ssDirectory", "ssWaitForTasks no directory"}));
    EXPECT_FALSE(player.Tuning());
    // After the exit the split command is disabled, the same state it has when no recorder is
    // attached.
    EXPECT_FALSE(FSession->Commands().State(TPlayerCommand::pcSplitByTitle).Enabled);
    // Once only.
    steps.clear();
    // A second Shutdown runs no steps at all.
    FSession->Shutdown();
    EXPECT_TRUE(steps.empty());
}

// A window whose part of the exit fails does not stop the rest of it.
TEST_F(PlayerSession, AFailingStepDoesNotStopTheExit) {
    FSession->Start({});
    std::vector<TShutdownStep> steps;
    // The listener throws at ssSaveSettings. Shutdown must catch it, since an escaping exception
    // would fail the test, and go on to the end.
    const TListenerHandle failing = FSession->ShutdownSteps().Add([&](TShutdownStep step) {
        steps.push_back(step);
        if (step == TShutdownStep::ssSaveSettings) {
            throw std::runtime_error("disk full");
        }
    });
    FSession->Shutdown();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), TShutdownStep::ssWaitForTasks);
    // Same twelve steps as the ordered test, so the throw skipped none.
    EXPECT_EQ(steps.size(), 12u);
}

// The session answers the player's question whether what plays is recorded: while it is, Pause
// keeps the channel running silently so the recording goes on; otherwise it pauses.
TEST_F(PlayerSession, PauseWhileRecordingOnlySilencesTheChannel) {
    auto title = std::make_shared<TStreamTitle>("Some Artist - Some Song");
    FServer.Handle("/live", IcyStream(title, 30));
    FSession->Start([](const TArtistPictureRequest&, std::vector<std::uint8_t>) {});
    ASSERT_TRUE(FSession->AudioReady());
    TPlaybackController& player = FSession->Player();
    IAudioEngine& engine = *FSession->Engine();
    player.DoRadioSelect(false, FServer.Url("/live"), "Loopback", "", "", TItemType::itRadio, 0);
    ASSERT_TRUE(FUi.PumpUntil(
        [&] { return player.Playstate() == TPlaystate::psPlay && !player.Tuning(); }, 10000));
    std::string error;
    ASSERT_TRUE(FSession->Recording()->StartRecord(player.Channel(), "Loopback", "Some Artist",
                                                   "Some Song", error))
        << error;
    // While the recorder is recording, Pause reports psPause but the engine channel stays active,
    // so the recording keeps receiving audio.
    player.actPlayExecute(TPlayAction::paPause);
    EXPECT_EQ(player.Playstate(), TPlaystate::psPause);
    EXPECT_EQ(engine.ChannelIsActive(player.Channel()), kActivePlaying);

    // Play resumes first so that, with the recording stopped, the next Pause starts from playing.
    player.actPlayExecute(TPlayAction::paPlay);
    FSession->Recording()->StopRecord();
    player.actPlayExecute(TPlayAction::paPause);
    // Without a recording, Pause really pauses the engine channel.
    EXPECT_EQ(engine.ChannelIsActive(player.Channel()), kActivePaused);
}

// A tuner that never locks: enough for the session to make its receiver.
class TSilentTuner final : public IDabTuner {
public:
    void SetListener(IDabTunerListener*) override {}
    void Tune(std::int32_t, std::int32_t) override {}
    bool SignalPresent() override { return false; }
    bool SignalLocked() override { return false; }
    std::int32_t SignalQuality() override { return 0; }
    void AddSubChannel(const TDabChannel&) override {}
    void RemoveSubChannel(const TDabChannel&) override {}
};

// The static instance stays valid for as long as the program runs, so the installed provider
// always returns a live tuner.
IDabTuner* SilentTuner() {
    static TSilentTuner tuner;
    return &tuner;
}

// The session makes the DAB receiver when there is a tuner, with the tuner's settings, and keeps
// it through the windows' part of the exit; without a tuner there is none.
TEST_F(PlayerSession, OwnsTheDabReceiverWhenThereIsATuner) {
    FSession->Start({});
    // No tuner provider is installed yet, so neither Start nor RetryDab makes a receiver.
    EXPECT_EQ(FSession->Dab(), nullptr);
    EXPECT_EQ(FSession->RetryDab(), nullptr);

    const fs::path ini = FConfig / "rtkdab.ini";
    // A tuner config with one entry under Sources. The count is checked later through
    // TunerSettings.
    std::ofstream(ini) << "[Sources]\n5C=" << (FConfig / "none.raw").string() << "\n";
    ::setenv("TUNELARK_RTKDAB_CONFIG", ini.c_str(), 1);
    InstallDabTunerProvider(SilentTuner);
    // A tuner that came later (a stick plugged in): asked again, the receiver starts.
    TDabPlayback* late = FSession->RetryDab();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(FSession->Dab(), late);
    EXPECT_EQ(FSession->RetryDab(), late);
    FSession.reset();
    // A new session started while the provider and config are in place makes its receiver during
    // Start. Removing the provider afterwards does not take that receiver away.
    FSession = std::make_unique<TPlayerSession>(CreateAudioEngine(), FView, FView);
    FSession->SetPumpUi([this] { FUi.RunPending(); });
    FSession->Start({});
    InstallDabTunerProvider(nullptr);
    ::unsetenv("TUNELARK_RTKDAB_CONFIG");
    ASSERT_NE(FSession->Dab(), nullptr);
    ASSERT_TRUE(FSession->TunerSettings().has_value());
    EXPECT_EQ(FSession->TunerSettings()->Sources.size(), 1u);
    bool heldAtDabStep = false;
    const TListenerHandle steps = FSession->ShutdownSteps().Add([&](TShutdownStep step) {
        if (step == TShutdownStep::ssDab) {
            // At the ssDab step the receiver still exists and is not scanning.
            heldAtDabStep = FSession->Dab() != nullptr && !FSession->Dab()->Scanning();
        }
    });
    FSession->Shutdown();
    EXPECT_TRUE(heldAtDabStep);
}

// The debounced save: a request is heard by the window that drives the timer, the save writes
// the session's settings with the windows' parts in one go, and the exit saves once more while
// later requests are ignored.
TEST_F(PlayerSession, SaveRequestsAreHeardAndTheSaveWritesTheSessionsAndTheWindowsParts) {
    FSession->Start({});
    int requests = 0;
    // Counts every save request the session announces. Two requests give two notifications.
    const TListenerHandle requested = FSession->SaveRequests().Add([&] { ++requests; });
    const TListenerHandle part =
        FSession->SaveParts().Add([](TPlayerSettings& settings, TIniFile& ini) {
            settings.Bounds = {10, 20, 640, 480};
            ini.WriteString("Window", "Part", "written");
        });
    FSession->Player().SetVolume(0.25F);
    FSession->Favorites().push_back(
        std::make_unique<TFavorite>(TFavorite{"Loopback", "", "http://127.0.0.1/live", ""}));
    FSession->RequestSave();
    FSession->RequestSave();
    EXPECT_EQ(requests, 2);
    // The pending flag stays set until SaveSettings runs and clears it.
    EXPECT_TRUE(FSession->SaveRequested());
    ASSERT_TRUE(FSession->SaveSettings());
    EXPECT_FALSE(FSession->SaveRequested());

    // Dropping the cached ini makes the next GetIniFile read what reached the disk.
    ReleaseIniFile(); // read back what reached the file
    const TPlayerSettings saved = ReadPlayerSettings(GetIniFile());
    EXPECT_NEAR(saved.Volume, 0.25F, 0.01F);
    EXPECT_EQ(saved.Bounds.Width, 640);
    EXPECT_EQ(GetIniFile().ReadString("Window", "Part", ""), "written");
    TFavoriteList favorites;
    LoadFavorites(GetIniFile(), favorites);
    ASSERT_EQ(favorites.size(), 1u);
    EXPECT_EQ(favorites[0]->Name, "Loopback");

    FSession->Player().SetVolume(0.5F);
    // Shutdown saves the changed volume once more. Afterwards RequestSave neither notifies
    // listeners nor sets the pending flag.
    FSession->Shutdown();
    FSession->RequestSave();
    EXPECT_EQ(requests, 2);
    EXPECT_FALSE(FSession->SaveRequested());
    ReleaseIniFile();
    EXPECT_NEAR(ReadPlayerSettings(GetIniFile()).Volume, 0.5F, 0.01F);
}

} // namespace
