#include "player/UPlaybackController.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UUiThread.h"
#include "engine/UAudioEngine.h"
#include "support/UPrivateConfig.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

namespace fs = std::filesystem;

class TFakePlayerView : public IPlayerView {
public:
    void SetStationLabel(const std::string& text) override { Station = text; }
    void SetTitleLabel(const std::string& text) override {
        Title = text;
        Titles.push_back(text);
    }
    std::string StationLabel() const override { return Station; }
    std::string TitleLabel() const override { return Title; }
    void UpdatePlayerView() override { ++ViewUpdates; }
    void ShowStationLogo(const TStationLogo& logo) override { Logos.push_back(logo.File); }
    void ClearBackground() override { ++Cleared; }
    void SetRecordEnabled(bool enabled) override { RecordEnabled = enabled; }
    bool StationListEnabled() const override { return true; }
    void HistoryChanged() override { ++HistoryChanges; }
    void ShowVolume(float volume) override { Volume = volume; }
    void StartSleepTimer(std::uint32_t intervalMs) override { SleepStarts.push_back(intervalMs); }
    void StopSleepTimer() override { ++SleepStops; }

    std::string Station;
    std::string Title;
    std::vector<std::string> Titles;
    std::vector<std::string> Logos;
    int ViewUpdates = 0;
    int Cleared = 0;
    bool RecordEnabled = false;
    int HistoryChanges = 0;
    float Volume = -1;
    std::vector<std::uint32_t> SleepStarts;
    int SleepStops = 0;
};

class PlaybackController : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        FConfig = UsePrivateConfigFolder("tunelark-player-cfg");
        SetUiThread(&FUi);
        FEngine = CreateAudioEngine();
        ASSERT_TRUE(FEngine->Init(0, 44100, 0));
        FEngine->SetConfig(kConfigNetPlaylist, 1);
        FEngine->SetConfig(kConfigNetTimeout, 2000);
        FController = std::make_unique<TPlaybackController>(FEngine.get(), FView);
        FController->SetLogoDir((FConfig / "Logos").string() + "/");
    }

    void TearDown() override {
        if (FController) {
            FController->StopVideo();
            FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
            FController.reset();
        }
        FEngine.reset();
        SetUiThread(nullptr);
        ReleaseIniFile();
        std::error_code ignored;
        fs::remove_all(FConfig, ignored);
    }

    void Select(const std::string& url, const std::string& name = "Test Radio") {
        FController->DoRadioSelect(true, url, name, "Test description", "", TItemType::itRadio, 0);
    }

    bool WaitPlaying(int timeoutMs = 8000) {
        return FUi.PumpUntil(
            [&] {
                return !FController->Tuning() && FController->Playstate() == TPlaystate::psPlay;
            },
            timeoutMs);
    }

    fs::path FConfig;
    TQueuedUiThread FUi;
    TFakePlayerView FView;
    std::unique_ptr<IAudioEngine> FEngine;
    std::unique_ptr<TPlaybackController> FController;
    TTestHttpServer FServer;
};

TEST_F(PlaybackController, PlaysAStreamAndFollowsItsTitles) {
    auto title = std::make_shared<TStreamTitle>("Daft Punk - Around the &amp; World");
    FServer.Handle("/live", IcyStream(title, 5));
    Select(FServer.Url("/live"));
    EXPECT_TRUE(FController->Tuning());
    ASSERT_TRUE(WaitPlaying());
    EXPECT_TRUE(FView.RecordEnabled);
    EXPECT_TRUE(std::any_of(FView.Titles.begin(), FView.Titles.end(),
                            [](const std::string& t) { return t.rfind("Buffer ", 0) == 0; }));
    ASSERT_TRUE(FUi.PumpUntil([&] { return FController->CurrentArtist() == "Daft Punk"; }, 5000));
    EXPECT_EQ(FView.Station, "Daft Punk");
    EXPECT_EQ(FView.Title, "Around the & World");
    EXPECT_EQ(FController->ItunesSearchString(), "Daft+Punk+Around+the+&amp;+World");
    // A late report of a lost DAB receiver leaves a web stream alone.
    FController->DabReceiverLost("unplugged");
    EXPECT_EQ(FController->Playstate(), TPlaystate::psPlay);
    EXPECT_EQ(FView.Title, "Around the & World");
    EXPECT_EQ(GetIniFile().ReadString("General", "LastStation", ""),
              "Test Radio|" + FServer.Url("/live") + "|Test description|");

    // Stop fades out and leaves nothing to reload; the station stays remembered as stopped,
    // shown by name, and Play opens it again.
    FController->actPlayExecute(TPlayAction::paStop);
    EXPECT_EQ(FController->Playstate(), TPlaystate::psStop);
    EXPECT_FALSE(FController->IsPlayback());
    EXPECT_EQ(GetIniFile().ReadString("General", "LastStation", ""),
              "Test Radio|" + FServer.Url("/live") + "|Test description|");
    EXPECT_TRUE(ReadSetting(GetIniFile(), kSettingLastStationStopped));
    EXPECT_TRUE(FController->ReloadFilename().empty());
    EXPECT_EQ(FView.Station, "Test Radio");
    EXPECT_EQ(FView.Title, "Test description");
    ASSERT_TRUE(FController->CanPlay());
    FController->actPlayExecute(TPlayAction::paPlay);
    ASSERT_TRUE(WaitPlaying());
    EXPECT_EQ(FServer.RequestCount("/live"), 2u);
    EXPECT_FALSE(ReadSetting(GetIniFile(), kSettingLastStationStopped));
}

TEST_F(PlaybackController, TitleWithoutSeparatorShowsStationAndUnchangedTitleDoesNothing) {
    auto title = std::make_shared<TStreamTitle>("Only a jingle");
    FServer.Handle("/live", IcyStream(title, 5));
    std::vector<std::string> songs;
    const TListenerHandle listening =
        FController->Events().NewSong.Add([&](const std::string& artist, const std::string& song) {
            songs.push_back(artist + "/" + song);
        });
    Select(FServer.Url("/live"));
    ASSERT_TRUE(WaitPlaying());
    ASSERT_TRUE(FUi.PumpUntil([&] { return FView.Title == "Test description"; }, 5000));
    EXPECT_EQ(FView.Station, "Test Radio");
    EXPECT_TRUE(FController->ItunesSearchString().empty());

    title->Set("Artist - Song");
    ASSERT_TRUE(FUi.PumpUntil([&] { return songs.size() == 1; }, 5000));
    EXPECT_EQ(songs[0], "Artist/Song");
    // The same title again is no new song.
    const int updates = FView.ViewUpdates;
    FController->UpdateMetaData();
    EXPECT_EQ(songs.size(), 1u);
    EXPECT_GT(FView.ViewUpdates, updates);
}

// A station that takes long to open never holds the player: another selection replaces the open
// and Stop ends it; a station that fails to open is not remembered for the next start.
TEST_F(PlaybackController, SelectionWhileTuningReplacesTheOpen) {
    TTestReply slow;
    slow.DelayBeforeReply = std::chrono::milliseconds(1500);
    slow.Status = 404;
    FServer.Reply("/slow", slow);
    auto title = std::make_shared<TStreamTitle>("A - B");
    FServer.Handle("/live", IcyStream(title, 5));
    Select(FServer.Url("/slow"), "First");
    ASSERT_TRUE(FController->Tuning());
    EXPECT_TRUE(FController->CanStop());
    Select(FServer.Url("/live"), "Second");
    EXPECT_EQ(FController->CurrentStation().Name, "Second");
    ASSERT_TRUE(WaitPlaying());
    EXPECT_EQ(FController->CurrentStation().Name, "Second");
    EXPECT_EQ(GetIniFile().ReadString("General", "LastStation", ""),
              "Second|" + FServer.Url("/live") + "|Test description|");
    // The first open's late result is dropped: the second station keeps playing.
    FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
    FUi.RunPending();
    EXPECT_EQ(FController->Playstate(), TPlaystate::psPlay);
    EXPECT_EQ(FController->CurrentStation().Name, "Second");
}

TEST_F(PlaybackController, ShutdownDropsAnOpenStillUnderWay) {
    auto title = std::make_shared<TStreamTitle>("Late - Arrival");
    FServer.Handle("/live", IcyStream(title, 5));
    Select(FServer.Url("/live"), "Late");
    ASSERT_TRUE(FController->Tuning());
    FController->Shutdown();
    EXPECT_FALSE(FController->Tuning());
    FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
    FUi.RunPending();
    EXPECT_NE(FController->Playstate(), TPlaystate::psPlay);
    EXPECT_EQ(FController->Channel(), 0U);
}

TEST_F(PlaybackController, AnOverlongAddressIsNoStationWhicheverWayItCame) {
    const std::size_t historyBefore = FController->History().size();
    const std::string huge = "http://127.0.0.1/" + std::string(12 * 1024 * 1024, 'a');
    Select(huge, "Huge");
    EXPECT_FALSE(FController->Tuning());
    EXPECT_EQ(FController->History().size(), historyBefore);
    EXPECT_TRUE(FController->CurrentStation().Url.empty());
    EXPECT_LT(GetIniFile().ReadString("General", "LastStation", "").size(), 1024U);
}

TEST_F(PlaybackController, EndlessNonAudioStationFailsAndIsNotRemembered) {
    FServer.Handle("/zeros", [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) {
            return;
        }
        const std::string zeros(16384, '\0');
        while (connection.Write(zeros)) {
        }
    });
    GetIniFile().WriteString("General", "LastStation", "Old|http://old.example/|d|");
    Select(FServer.Url("/zeros"), "Zeros");
    ASSERT_TRUE(FController->Tuning());
    EXPECT_EQ(GetIniFile().ReadString("General", "LastStation", "x"), "");
    ASSERT_TRUE(FUi.PumpUntil([&] { return !FController->Tuning(); }, 8000));
    // It leaves the player stopped, says so, Play may try again, and it is not remembered.
    EXPECT_FALSE(FController->IsPlayback());
    EXPECT_TRUE(FController->StreamFailed());
    EXPECT_EQ(FView.Station, "Zeros");
    EXPECT_EQ(FView.Title, "Not an audio stream");
    EXPECT_TRUE(FController->CanPlay());
    EXPECT_EQ(GetIniFile().ReadString("General", "LastStation", "x"), "");

    // A station that refuses the request is not available, which is another failure.
    FServer.Handle("/gone", [](const TTestRequest&, TTestConnection& connection) {
        (void)connection.Write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    Select(FServer.Url("/gone"), "Gone");
    ASSERT_TRUE(FUi.PumpUntil([&] { return !FController->Tuning(); }, 8000));
    EXPECT_TRUE(FController->StreamFailed());
    EXPECT_EQ(FView.Title, "Stream not available!");

    // Stop during an open that would hang ends the wait at once.
    Select(FServer.Url("/zeros"), "Zeros");
    ASSERT_TRUE(FController->CanStop());
    FController->actPlayExecute(TPlayAction::paStop);
    EXPECT_FALSE(FController->Tuning());
    EXPECT_FALSE(FController->CanStop());
}

// The open task's result arrives after the user stopped, or after the controller is gone: the
// late channel is freed and nothing plays.
TEST_F(PlaybackController, OpenFinishingAfterStopOrDestructionIsDropped) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    auto stream = IcyStream(title, 5);
    FServer.Handle("/late", [stream](const TTestRequest& request, TTestConnection& connection) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        stream(request, connection);
    });
    Select(FServer.Url("/late"));
    ASSERT_TRUE(FController->Tuning());
    FController->actPlayExecute(TPlayAction::paStop);
    FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
    FUi.RunPending();
    EXPECT_FALSE(FController->IsPlayback());
    EXPECT_EQ(FController->Playstate(), TPlaystate::psStop);

    Select(FServer.Url("/late"));
    ASSERT_TRUE(FController->Tuning());
    FController.reset();
    FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
    FUi.RunPending();
    EXPECT_EQ(FServer.RequestCount("/late"), 2u);
}

TEST_F(PlaybackController, PlaylistEntriesPlayInTurnAsEachStreamEnds) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    for (const char* path : {"/s1", "/s2", "/s3"}) {
        FServer.Handle(path, IcyStream(title));
    }
    TTestReply pls;
    pls.Headers = {{"Content-Type", "audio/x-scpls"}};
    pls.Body = "[playlist]\r\nnumberofentries=3\r\nFile1=" + FServer.Url("/s1") +
               "\r\nFile2=" + FServer.Url("/s2") + "\r\nFile3=" + FServer.Url("/s3") +
               "\r\nVersion=2\r\n";
    FServer.Reply("/list.pls", pls);
    Select(FServer.Url("/list.pls"));
    ASSERT_TRUE(WaitPlaying());
    EXPECT_EQ(FController->Playlist(),
              (std::vector<std::string>{FServer.Url("/s2"), FServer.Url("/s3")}));
    ASSERT_TRUE(FUi.PumpUntil([&] { return FServer.RequestCount("/s2") == 1; }, 15000));
    ASSERT_TRUE(FUi.PumpUntil([&] { return FServer.RequestCount("/s3") == 1; }, 15000));
    EXPECT_TRUE(FController->Playlist().empty());
    EXPECT_EQ(FServer.RequestCount("/s1"), 1u);
}

TEST_F(PlaybackController, PlaylistFilesOnDiskPlayTheirStations) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    for (const char* path : {"/p1", "/p2", "/m1"}) {
        FServer.Handle(path, IcyStream(title));
    }
    struct TCase {
        const char* Name;
        std::string Text;
        std::string First;
        std::vector<std::string> Rest;
    };
    const TCase cases[] = {
        {"list.pls",
         "[playlist]\nFile1=" + FServer.Url("/p1") + "\nFile2=" + FServer.Url("/p2") + "\n",
         "/p1",
         {FServer.Url("/p2")}},
        // No playlist name: the content decides.
        {"station", "#EXTM3U\n#EXTINF:-1,M\n" + FServer.Url("/m1") + "\n", "/m1", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = FConfig / c.Name;
        std::ofstream(file) << c.Text;
        const auto before = FServer.RequestCount(c.First);
        Select(file.string(), c.Name);
        ASSERT_TRUE(WaitPlaying(20000));
        EXPECT_EQ(FServer.RequestCount(c.First), before + 1);
        EXPECT_EQ(FController->Playlist(), c.Rest);
    }

    // A playlist that lists nothing playable fails as no audio, without a request.
    const fs::path empty = FConfig / "empty.m3u";
    std::ofstream(empty) << "#EXTM3U\n#EXTINF:-1,Nothing\n";
    Select(empty.string(), "Empty");
    ASSERT_TRUE(FUi.PumpUntil([&] { return !FController->Tuning(); }, 20000));
    EXPECT_FALSE(FController->IsPlayback());
    EXPECT_EQ(FView.Title, "Not an audio stream");
}

TEST_F(PlaybackController, AddressesAreNamedByFavouriteStreamOrHost) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    FServer.Handle("/named", IcyStream(title, 5)); // sends "icy-name: Test"
    FServer.Handle("/fav", IcyStream(title, 5));
    TTestReply plain;
    plain.Headers = {{"Content-Type", "audio/mpeg"}};
    plain.Body = TestMp3Bytes();
    FServer.Reply("/plain", plain);
    TFavoriteList favourites;
    favourites.push_back(
        std::make_unique<TFavorite>(TFavorite{"My Favourite", "Mine", FServer.Url("/fav"), ""}));

    struct TCase {
        std::string Address;
        std::string Name;
    };
    const TCase cases[] = {
        {FServer.Url("/fav"), "My Favourite"}, // the favourite's name, not the stream's
        {FServer.Url("/named"), "Test"},
        {FServer.Url("/plain"), "127.0.0.1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Address);
        FController->OpenAddress(c.Address, favourites);
        ASSERT_TRUE(WaitPlaying(20000));
        EXPECT_EQ(FController->CurrentStation().Name, c.Name);
        ASSERT_FALSE(FController->History().empty());
        EXPECT_EQ(FController->History().back()->Name, c.Name);
        FController->StopVideo();
    }
}

// The details of what plays come from the decoder and the server's headers, and name the
// address the audio came from after the playlist and the redirect.
TEST_F(PlaybackController, DetailsNameFormatServerAndTheFinalStreamAddress) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    FServer.Handle("/live", IcyStream(title, 10,
                                      "icy-name: Caf\xC3\xA9 | \"Jazz\" & Co\r\n"
                                      "icy-genre: Jazz & Blues\r\nicy-url: http://home.example/\r\n"
                                      "icy-br: 128\r\n"));
    FServer.Redirect("/moved", FServer.Url("/live"));
    TTestReply list;
    list.Headers = {{"Content-Type", "audio/x-mpegurl"}};
    list.Body = "#EXTM3U\n#EXTINF:-1,Moved\n" + FServer.Url("/moved") + "\n";
    FServer.Reply("/list.m3u", list);
    EXPECT_EQ(FController->Details(), TStreamDetails{});

    Select(FServer.Url("/list.m3u"));
    ASSERT_TRUE(WaitPlaying(20000));
    const TStreamDetails details = FController->Details();
    EXPECT_EQ(details.Codec, "MP3");
    EXPECT_EQ(details.BitRate, 128000u); // the server's icy-br over the file's 64 kbit/s
    EXPECT_EQ(details.SampleRate, 44100u);
    EXPECT_GE(details.Channels, 1u);
    EXPECT_EQ(details.ServerName, "Caf\xC3\xA9 | \"Jazz\" & Co");
    EXPECT_EQ(details.Genre, "Jazz & Blues");
    EXPECT_EQ(details.Homepage, "http://home.example/");
    EXPECT_EQ(details.StreamUrl, FServer.Url("/live"));
    FController->StopVideo();
    EXPECT_EQ(FController->Details(), TStreamDetails{});
}

// After a restart a favourite steps through the favourites, playing or stopped, as it did when
// it was chosen from them.
TEST_F(PlaybackController, RestoredFavouriteStepsThroughTheFavourites) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    TFavoriteList favourites;
    for (const char* path : {"/f1", "/f2", "/f3"}) {
        FServer.Handle(path, IcyStream(title, 5));
        favourites.push_back(std::make_unique<TFavorite>(
            TFavorite{std::string("Fav") + path, "", FServer.Url(path), ""}));
    }
    const TFavorite middle = *favourites[1];
    FController->RestoreStation(middle, true, favourites);
    EXPECT_FALSE(FController->IsPlayback());
    EXPECT_TRUE(FController->CanStep(+1));
    EXPECT_TRUE(FController->CanStep(-1));

    FController->RestoreStation(middle, false, favourites);
    ASSERT_TRUE(WaitPlaying(20000));
    EXPECT_TRUE(FController->CanStep(+1));
    EXPECT_TRUE(FController->CanStep(-1));
    FController->TuneNextStation();
    ASSERT_TRUE(WaitPlaying(20000));
    EXPECT_NE(FController->CurrentStation().Url, middle.Url);
    FController->StopVideo();

    // Not a favourite: nothing to step to (no list was shown).
    FController->RestoreStation(TFavorite{"Other", "", FServer.Url("/f1") + "?x", ""}, true,
                                favourites);
    EXPECT_FALSE(FController->CanStep(+1));
}

TEST_F(PlaybackController, ReloadsWhenTheServerDropsTheStream) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    FServer.Handle("/live", IcyStream(title));
    Select(FServer.Url("/live"));
    ASSERT_TRUE(WaitPlaying());
    // The server closes after the first pass; once the engine released the channel, the
    // housekeeping tick opens the same address again.
    ASSERT_TRUE(FUi.PumpUntil(
        [&] {
            FController->HousekeepingTick();
            return FServer.RequestCount("/live") >= 2;
        },
        20000));
    EXPECT_TRUE(WaitPlaying());
}

TEST_F(PlaybackController, HistoryKeepsElevenDistinctStations) {
    TTestReply missing;
    missing.Status = 404;
    FServer.Reply("/x", missing);
    for (int i = 0; i < 14; ++i) {
        Select(FServer.Url("/x"), "Station " + std::to_string(i));
        ASSERT_TRUE(FUi.PumpUntil([&] { return !FController->Tuning(); }, 8000));
        if (i == 3) {
            // Selecting a known station again neither moves nor duplicates it.
            Select(FServer.Url("/x"), "Station 1");
            ASSERT_TRUE(FUi.PumpUntil([&] { return !FController->Tuning(); }, 8000));
        }
    }
    const auto& history = FController->History();
    ASSERT_EQ(history.size(), TPlaybackController::kMaxHistory);
    EXPECT_EQ(history.front()->Name, "Station 3");
    EXPECT_EQ(history.back()->Name, "Station 13");
}

TEST_F(PlaybackController, SleepTimerRestartsOnlyForAnotherEntry) {
    FController->SetSleepTimer(5); // 30 minutes
    FController->SetSleepTimer(5);
    ASSERT_EQ(FView.SleepStarts, (std::vector<std::uint32_t>{30 * 60'000U}));
    FController->SetSleepTimer(6); // 60 minutes
    EXPECT_EQ(FView.SleepStarts.back(), 60 * 60'000U);
    EXPECT_EQ(FView.SleepStarts.size(), 2u);
    FController->tmrStopTimer();
    EXPECT_EQ(FController->SleepTimerTag(), 0);
    EXPECT_EQ(FController->Playstate(), TPlaystate::psStop);
}

TEST_F(PlaybackController, MuteRemembersTheVolume) {
    FController->SetVolume(0.6F);
    FController->actMuteExecute();
    EXPECT_TRUE(FController->MuteChecked());
    EXPECT_EQ(FController->Volume(), 0.0F);
    FController->actMuteExecute();
    EXPECT_FALSE(FController->MuteChecked());
    EXPECT_FLOAT_EQ(FController->Volume(), 0.6F);
    FController->SetVolume(1.7F);
    EXPECT_EQ(FController->Volume(), 1.0F);
}

} // namespace
