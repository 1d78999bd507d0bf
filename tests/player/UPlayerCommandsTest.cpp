/*
 * Tests the command layer that turns player commands into actions on a playback controller, a
 * favorites list, a layout switch, an optional recorder and a window-side view. A fixture wires a
 * real audio engine, a playback controller and a recorder to a private config folder and a local
 * HTTP server. A fake view logs what it is asked to do. Each test moves the player through play
 * states by running commands and pumping the queued UI thread, then compares each command's
 * enabled and checked state, or the view's log, with what it expects. TearDown first waits for
 * background tasks and then releases the commands before the recorder and the player they were
 * built on.
 */
#include "player/UPlayerCommands.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/USettings.h"
#include "core/UUiThread.h"
#include "engine/UAudioEngine.h"
#include "player/ULayoutSwitch.h"
#include "player/UPlaybackController.h"
#include "recording/UVCR.h"
#include "support/UPrivateConfig.h"
#include "support/UQuietPlayerView.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

namespace fs = std::filesystem;
using C = TPlayerCommand;

// The window side of the commands: records what it was asked to do.
class TFakeCommandView : public IPlayerCommandView {
public:
    // Flipping Recording means a later IsRecording returns the toggled state, so one pcRecord run
    // moves the player into the "recording" column of the table.
    void ToggleRecord() override {
        Calls.emplace_back("ToggleRecord");
        Recording = !Recording;
    }
    bool IsRecording() const override { return Recording; }
    void FavoritesChanged() override { Calls.emplace_back("FavoritesChanged"); }
    void ShowLayout(TPlayerKind kind) override {
        // The kind is logged as its integer value, so pcTilePlayer shows up as "ShowLayout 2" in
        // the refusal test.
        Calls.push_back("ShowLayout " + std::to_string(static_cast<int>(kind)));
    }
    void ShowEqualizer() override { Calls.emplace_back("ShowEqualizer"); }
    void ShowRecorder() override { Calls.emplace_back("ShowRecorder"); }
    void ShowNewStation() override { Calls.emplace_back("ShowNewStation"); }
    void ShowAbout() override { Calls.emplace_back("ShowAbout"); }
    void ShowPreferences() override { Calls.emplace_back("ShowPreferences"); }
    // Fullscreen and map toggles only flip a flag and are not logged in Calls, so the screenreader
    // test reads Map directly.
    void ToggleFullscreen() override { Fullscreen = !Fullscreen; }
    bool IsFullscreen() const override { return Fullscreen; }
    void ToggleMap() override { Map = !Map; }
    bool MapVisible() const override { return Map; }
    bool HasArtistPicture() const override { return ArtistPicture; }
    bool ShowsArtistPicture() const override { return ShowsArtist; }
    void SetShowArtistPicture(bool value) override { ShowsArtist = value; }
    void FindInITunes(std::string_view searchString) override {
        Calls.push_back("FindInITunes " + std::string(searchString));
    }
    // Counts every CommandsChanged notification. The refusal test expects one per Run whether the
    // command ran or was refused.
    void CommandsChanged() override { ++Changes; }

    // The order of view calls, as readable strings that tests compare whole.
    std::vector<std::string> Calls;
    bool Recording = false;
    bool Fullscreen = false;
    bool Map = false;
    bool ArtistPicture = false;
    bool ShowsArtist = false;
    int Changes = 0;
};

// Builds the real player stack for each test. The commands get references to the player,
// favorites, layout and fake view, and a pointer to the recorder.
class PlayerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // Without test MP3 data there is nothing to stream, so the test is skipped and every
        // member stays empty. TearDown allows for this.
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        // Settings and recordings go into a folder of their own, which TearDown deletes.
        FConfig = UsePrivateConfigFolder("tunelark-commands-cfg");
        // Installs the queued UI thread. Tests advance it explicitly with PumpUntil.
        SetUiThread(&FUi);
        FEngine = CreateAudioEngine();
        // If the engine fails to start, the assertion ends SetUp before FPlayer is made, and
        // TearDown skips the player-side cleanup.
        ASSERT_TRUE(FEngine->Init(0, 44100, 0));
        FPlayer = std::make_unique<TPlaybackController>(FEngine.get(), FPlayerView);
        FLayout.SetWindows(true, true);
        // The recorder writes into a Music folder inside the private config folder, so its files
        // are removed along with it.
        FVCR = std::make_unique<TVCR>(GetIniFile(), (FConfig / "Music").string());
        FCommands = std::make_unique<TPlayerCommands>(*FPlayer, FFavorites, FLayout, FView);
        // The recorder is attached separately from construction, so a test can detach it again
        // with SetRecorder(nullptr).
        FCommands->SetRecorder(FVCR.get());
    }

    void TearDown() override {
        // FPlayer is null when SetUp skipped or stopped early, and then there is nothing to stop
        // or wait for.
        if (FPlayer) {
            FPlayer->StopVideo();
            // Pumps the UI until no registered background task is running, with 10000 as the
            // limit, so no task outlives the objects it uses.
            FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
            // The commands go before the recorder and player because they were built on them.
            FCommands.reset();
            FVCR.reset();
            FPlayer.reset();
        }
        FEngine.reset();
        SetUiThread(nullptr);
        ReleaseIniFile();
        // The error_code overload keeps remove_all from throwing if the folder is already gone.
        std::error_code ignored;
        fs::remove_all(FConfig, ignored);
    }

    // The station's URL points at the local server's /live path, where each test that plays
    // registers a stream.
    TFavorite Station() { return {"Loopback", "Test description", FServer.Url("/live"), ""}; }

    fs::path FConfig;
    TQueuedUiThread FUi;
    TQuietPlayerView FPlayerView;
    TFakeCommandView FView;
    std::unique_ptr<IAudioEngine> FEngine;
    std::unique_ptr<TPlaybackController> FPlayer;
    TFavoriteList FFavorites;
    TLayoutSwitch FLayout;
    std::unique_ptr<TVCR> FVCR;
    std::unique_ptr<TPlayerCommands> FCommands;
    TTestHttpServer FServer;
};

// The play states of the table's columns, in this order.
enum TColumn { kEmpty, kStation, kTuning, kPlaying, kPaused, kRecording, kColumns };
// Indexed by TColumn to label mismatches in failure messages.
constexpr const char* kColumnNames[] = {"stopped without a station",
                                        "stopped with a station",
                                        "tuning",
                                        "playing",
                                        "paused",
                                        "recording"};

// One command's state in each column (E S T P Z R: the columns in order): 'x' enabled (or
// checked), '.' not.
struct TRow {
    // The command whose state the row describes.
    TPlayerCommand Command;
    // Six characters, one per TColumn. For example, pcStop's "..xxxx" has '.' at kEmpty and
    // kStation and 'x' from kTuning on.
    const char* Enabled;
    const char* Checked;
};

// The step list is empty and no browser is set, so Previous and Next have nowhere to go.
// clang-format off
constexpr TRow kTable[] = {
    //                       enabled   checked
    //                       ESTPZR    ESTPZR
    {C::pcPlay,             ".x..x.", "......"},
    {C::pcPause,            "...x.x", "......"},
    {C::pcPlayPause,        ".x.xxx", "......"},
    {C::pcStop,             "..xxxx", "......"},
    {C::pcNext,             "......", "......"},
    {C::pcPrevious,         "......", "......"},
    {C::pcMute,             "...xxx", "......"},
    {C::pcVolumeUp,         "...xxx", "......"},
    {C::pcVolumeDown,       "...xxx", "......"},
    {C::pcRecord,           "...x.x", ".....x"},
    {C::pcSplitByTitle,     "xxxxxx", "......"},
    {C::pcToggleFavorite,   "...xxx", "......"},
    {C::pcDefaultPlayer,    "xxxxxx", "xxxxxx"},
    {C::pcMiniPlayer,       "xxxxxx", "......"},
    {C::pcTilePlayer,       "xxxxxx", "......"},
    {C::pcSleepTimerOff,    "xxxxxx", "xxxxxx"},
    {C::pcSleepTimer5,      "xxxxxx", "......"},
    {C::pcSleepTimer120,    "xxxxxx", "......"},
    {C::pcEqualizer,        "xxxxxx", "......"},
    {C::pcRecorder,         "xxxxxx", "......"},
    {C::pcNewStation,       "xxxxxx", "......"},
    {C::pcAbout,            "xxxxxx", "......"},
    {C::pcITunes,           "...xxx", "......"},
    {C::pcArtistPicture,    "......", "......"},
    {C::pcFullscreen,       "xxxxxx", "......"},
    {C::pcMap,              "xxxxxx", "......"},
    {C::pcRecordInBackground, ".xxxxx", "......"},
    {C::pcPreferences,      "xxxxxx", "......"},
};
// clang-format on

TEST_F(PlayerCommands, EveryCommandsStateInEachPlayState) {
    // An ICY stream with an "Artist - Song" title, so that playing produces a non-empty iTunes
    // search string.
    auto title = std::make_shared<TStreamTitle>("Some Artist - Some Song");
    FServer.Handle("/live", IcyStream(title, 30));
    std::vector<std::string> failures;
    // Collects mismatches instead of failing at the first one, so one run reports every wrong cell
    // in the table.
    const auto check = [&](TColumn column) {
        for (const TRow& row : kTable) {
            // For example, pcPlay in the kPaused column reads ".x..x."[4] == 'x', so Play must be
            // enabled while paused.
            const TPlayerCommandState expected{row.Enabled[column] == 'x',
                                               row.Checked[column] == 'x'};
            const TPlayerCommandState actual = FCommands->State(row.Command);
            if (actual != expected) {
                failures.push_back(std::string(PlayerCommandName(row.Command)) + " " +
                                   kColumnNames[column] + ": enabled " +
                                   std::to_string(actual.Enabled) + ", checked " +
                                   std::to_string(actual.Checked));
            }
        }
    };
    check(kEmpty);
    FPlayer->ShowStation(Station());
    check(kStation);
    // Run returns right away with the player tuning, so the tuning column is checked before any UI
    // work is pumped.
    ASSERT_TRUE(FCommands->Run(C::pcPlay));
    ASSERT_TRUE(FPlayer->Tuning());
    check(kTuning);
    // Waits until the stream plays, tuning has ended and the title has produced a search string,
    // so the playing column sees the fully started state.
    ASSERT_TRUE(FUi.PumpUntil(
        [&] {
            return FPlayer->Playstate() == TPlaystate::psPlay && !FPlayer->Tuning() &&
                   !FPlayer->ItunesSearchString().empty();
        },
        10000));
    check(kPlaying);
    ASSERT_TRUE(FCommands->Run(C::pcPause));
    check(kPaused);
    // Play resumes from pause first, so Record starts from the playing state.
    ASSERT_TRUE(FCommands->Run(C::pcPlay));
    ASSERT_TRUE(FCommands->Run(C::pcRecord));
    // Record goes through the view's ToggleRecord, not straight to the recorder.
    EXPECT_EQ(FView.Calls, std::vector<std::string>{"ToggleRecord"});
    check(kRecording);
    // Prints every collected mismatch in one failure.
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST_F(PlayerCommands, RunRefusesWhatIsDisabledAndTellsTheViewEitherWay) {
    // Nothing is open: the heart a view showed as clicked goes back.
    EXPECT_FALSE(FCommands->Run(C::pcToggleFavorite));
    // With no station, Stop and Record are disabled and are refused, just like the favorite
    // toggle.
    EXPECT_FALSE(FCommands->Run(C::pcStop));
    EXPECT_FALSE(FCommands->Run(C::pcRecord));
    EXPECT_TRUE(FFavorites.empty());
    EXPECT_TRUE(FView.Calls.empty());
    // Three refused runs still give three CommandsChanged notifications.
    EXPECT_EQ(FView.Changes, 3);

    EXPECT_TRUE(FCommands->Run(C::pcSleepTimer30));
    // The 30-minute entry corresponds to tag 5, and its checked mark moves off pcSleepTimerOff.
    EXPECT_EQ(FPlayer->SleepTimerTag(), 5);
    EXPECT_TRUE(FCommands->State(C::pcSleepTimer30).Checked);
    EXPECT_FALSE(FCommands->State(C::pcSleepTimerOff).Checked);

    EXPECT_TRUE(FCommands->Run(C::pcSplitByTitle));
    // The split command changes the recorder's auto-split setting, and its checked state reads
    // that setting back.
    EXPECT_TRUE(FVCR->AutoSplitByTitle());
    EXPECT_TRUE(FCommands->State(C::pcSplitByTitle).Checked);

    EXPECT_TRUE(FCommands->Run(C::pcMap));
    EXPECT_TRUE(FCommands->State(C::pcMap).Checked);
    // pcArtistPicture is enabled only while the view has a picture. The table keeps it off because
    // ArtistPicture defaults to false.
    FView.ArtistPicture = true;
    EXPECT_TRUE(FCommands->Run(C::pcArtistPicture));
    EXPECT_EQ(FCommands->State(C::pcArtistPicture), (TPlayerCommandState{true, true}));

    EXPECT_TRUE(FCommands->Run(C::pcTilePlayer));
    EXPECT_TRUE(FCommands->Run(C::pcAbout));
    EXPECT_TRUE(FCommands->Run(C::pcPreferences));
    EXPECT_EQ(FView.Calls,
              (std::vector<std::string>{"ShowLayout 2", "ShowAbout", "ShowPreferences"}));
    // The three refused runs plus the seven successful ones give ten notifications.
    EXPECT_EQ(FView.Changes, 3 + 7);

    // Without a recorder the split switch is off.
    FCommands->SetRecorder(nullptr);
    // TPlayerCommandState{} is the disabled, unchecked state.
    EXPECT_EQ(FCommands->State(C::pcSplitByTitle), TPlayerCommandState{});
}

TEST_F(PlayerCommands, FavouriteTogglesTheStationThatPlays) {
    auto title = std::make_shared<TStreamTitle>("Some Artist - Some Song");
    FServer.Handle("/live", IcyStream(title, 30));
    // Starts the station directly on the controller rather than through pcPlay.
    FPlayer->DoRadioSelect(true, Station().Url, Station().Name, Station().Description, "",
                           TItemType::itRadio, 0);
    ASSERT_TRUE(FUi.PumpUntil([&] { return FPlayer->IsPlayback() && !FPlayer->Tuning(); }, 10000));
    ASSERT_TRUE(FCommands->Run(C::pcToggleFavorite));
    // The first toggle adds the playing station, matched by URL, and marks the heart checked. The
    // second toggle removes it.
    ASSERT_EQ(FFavorites.size(), 1u);
    EXPECT_EQ(FFavorites.front()->Url, Station().Url);
    EXPECT_TRUE(FCommands->State(C::pcToggleFavorite).Checked);
    ASSERT_TRUE(FCommands->Run(C::pcToggleFavorite));
    EXPECT_TRUE(FFavorites.empty());
    // Each toggle tells the view once that the favorites changed.
    EXPECT_EQ(FView.Calls, (std::vector<std::string>{"FavoritesChanged", "FavoritesChanged"}));

    // Mute is a toggle whose checked state follows the player's mute.
    ASSERT_TRUE(FCommands->Run(C::pcMute));
    EXPECT_TRUE(FCommands->State(C::pcMute).Checked);
    ASSERT_TRUE(FCommands->Run(C::pcMute));
    EXPECT_FALSE(FCommands->State(C::pcMute).Checked);
}

// Which stations go into the background recordings, and what the user is told otherwise.
TEST_F(PlayerCommands, RecordInBackgroundTakesNetworkStationsAndSaysWhyNotTheRest) {
    // One station handed to RecordInBackground, whether it should be queued, and a fragment of the
    // reply.
    struct TCase {
        TFavorite Station;
        bool Recorded;
        // find("") always matches, so for cases with "" the check on the next assertion pins the
        // message to empty.
        const char* Said; // part of the message; "" for none
    };
    const std::string live = Station().Url;
    // Entries are refused by address. The same URL under another name is reported as already
    // recorded, and rtsp is accepted like http. File URLs, plain paths, scheme-less text, an empty
    // address and DAB services are refused with different messages.
    const TCase cases[] = {
        {{"Loopback", "", live, ""}, true, ""},
        {{"Loopback again", "", live, ""}, false, "already"},
        {{"", "", "rtsp://127.0.0.1:1/stream", ""}, true, ""},
        {{"Song", "", "file:///tmp/song.mp3", ""}, false, "file on this computer"},
        {{"Song", "", "/tmp/song.mp3", ""}, false, "file on this computer"},
        {{"Typed", "", "radio.example/live", ""}, false, "not a network address"},
        {{"Nothing", "", "", ""}, false, "no address"},
        {{"DAB One", "", "DAB:1", ""}, false, "one service at a time"},
    };
    for (const TCase& test : cases) {
        const TBackgroundRecord result = FCommands->RecordInBackground(test.Station);
        EXPECT_EQ(result.Recorded, test.Recorded) << test.Station.Url;
        EXPECT_NE(result.Message.find(test.Said), std::string::npos)
            << test.Station.Url << ": " << result.Message;
        // A message appears exactly when a reason fragment is expected, so accepted stations come
        // back silent.
        EXPECT_EQ(result.Message.empty(), std::string(test.Said).empty()) << result.Message;
    }
    // Only the two accepted cases were queued, in the order they were given.
    ASSERT_EQ(FVCR->Count(), 2);
    EXPECT_EQ(FVCR->Item(0)->Name(), "Loopback");
    // Without a name, the address names the recording.
    EXPECT_EQ(FVCR->Item(1)->Name(), "rtsp://127.0.0.1:1/stream");

    // The command records the station shown; then it shows checked and runs no more.
    FVCR->Clear();
    FPlayer->ShowStation(Station());
    // While the shown station is not queued, the command is enabled and unchecked. Once it is
    // queued, the command is disabled and checked, so a second run is refused and adds nothing.
    EXPECT_EQ(FCommands->State(C::pcRecordInBackground), (TPlayerCommandState{true, false}));
    EXPECT_TRUE(FCommands->Run(C::pcRecordInBackground));
    EXPECT_EQ(FVCR->IndexOf(live), 0);
    EXPECT_EQ(FCommands->State(C::pcRecordInBackground), (TPlayerCommandState{false, true}));
    EXPECT_FALSE(FCommands->Run(C::pcRecordInBackground));
    EXPECT_EQ(FVCR->Count(), 1);
}

TEST_F(PlayerCommands, ScreenreaderModeKeepsTheWindowCommandsOff) {
    // With the screenreader query answering true, the layout switch turns off every window-shape
    // command.
    FLayout.SetScreenreaderQuery([] { return true; });
    for (const C command :
         {C::pcDefaultPlayer, C::pcMiniPlayer, C::pcTilePlayer, C::pcFullscreen, C::pcMap}) {
        EXPECT_FALSE(FCommands->State(command).Enabled) << PlayerCommandName(command);
        // Disabled commands are refused before they reach the view, so the view's log stays empty
        // and the map stays hidden.
        EXPECT_FALSE(FCommands->Run(command)) << PlayerCommandName(command);
    }
    EXPECT_TRUE(FView.Calls.empty());
    EXPECT_FALSE(FView.Map);
}

TEST(PlayerCommandNames, SleepTimerEntriesFollowTheirTags) {
    // Tags 0 to 8 round-trip through the command mapping.
    for (int tag = 0; tag < 9; ++tag) {
        EXPECT_EQ(SleepTimerTag(SleepTimerCommand(tag)), tag);
    }
    // A command that is not a sleep-timer entry has no tag.
    EXPECT_EQ(SleepTimerTag(C::pcPlay), std::nullopt);
    // An unknown tag such as 42 maps to the Off entry.
    EXPECT_EQ(SleepTimerCommand(42), C::pcSleepTimerOff);
    // Names are the enum identifiers as written.
    EXPECT_EQ(PlayerCommandName(C::pcMap), "pcMap");
    EXPECT_EQ(PlayerCommandName(C::pcSleepTimer120), "pcSleepTimer120");
}

} // namespace
