// Runs the built tunelark-play against loopback servers, as a user would on a console.

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/URunProgram.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestSockets.h"
#include "support/UTestStreams.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One run of the tool; a run still going at the end of the test is killed.
class TPlayRun : public TSpawnedProgram {
public:
    explicit TPlayRun(const std::vector<std::string>& arguments)
        : TSpawnedProgram(std::string(TUNELARK_BINARY_DIR) + "/tools/tunelark-play/tunelark-play",
                          arguments) {}
};

class PlayTool : public testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        // The tool must not need (nor touch) the user's settings.
        FConfig = fs::temp_directory_path() /
                  ("tunelark-playtool-" + std::to_string(::getpid()) + "-" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(FConfig);
        setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(FConfig, ignored);
    }

    fs::path FConfig;
    TTestHttpServer FServer;
};

TEST_F(PlayTool, FollowsAPlaylistAndShowsTheTitleSplitAsTheWindowDoes) {
    auto title = std::make_shared<TStreamTitle>("Daft Punk - Around the &amp; World");
    FServer.Handle("/live", IcyStream(title, 20));
    TTestReply list;
    list.Headers = {{"Content-Type", "audio/x-mpegurl"}};
    list.Body = "#EXTM3U\n#EXTINF:-1,Test\n" + FServer.Url("/live") + "\n";
    FServer.Reply("/list.m3u", list);

    TPlayRun run({"--nosound", FServer.Url("/list.m3u")});
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitOutput("title: Around the & World\n")) << run.Output();
    EXPECT_NE(run.Output().find("station: " + FServer.Url("/list.m3u") + "\n"), std::string::npos);
    EXPECT_NE(run.Output().find("artist: Daft Punk\n"), std::string::npos);
    ASSERT_TRUE(run.WaitOutput("first audio after ")) << run.Output();
    EXPECT_GE(FServer.RequestCount("/live"), 1u);

    // A new title is shown as it arrives.
    title->Set("Air - Kelly Watch the Stars");
    ASSERT_TRUE(run.WaitOutput("title: Kelly Watch the Stars\n")) << run.Output();
    EXPECT_NE(run.Output().find("artist: Air\n"), std::string::npos);

    run.Signal(SIGINT);
    ASSERT_TRUE(run.WaitEnd()) << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
    // Trying a station leaves the player's settings (last station, history) alone.
    EXPECT_TRUE(fs::is_empty(FConfig));
}

TEST_F(PlayTool, EndsByItselfAfterTheSecondsAsked) {
    auto title = std::make_shared<TStreamTitle>("A - B");
    FServer.Handle("/live", IcyStream(title, 50));
    TPlayRun run({"--nosound", "--seconds", "2", FServer.Url("/live")});
    ASSERT_TRUE(run.WaitEnd(30s)) << run.Output();
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
}

// Each failure says what the window's title line says, and the exit code tells it apart.
TEST_F(PlayTool, AFailedOpenSaysWhyAndExitsWithAnError) {
    TTestReply page;
    page.Headers = {{"Content-Type", "text/html"}};
    for (int i = 0; i < 200; ++i) {
        page.Body += "<p>This is a web page, not a radio station.</p>\n";
    }
    FServer.Reply("/page", page);
    const struct {
        std::string Address;
        std::string Says;
    } cases[] = {
        {FServer.Url("/page"), "Not an audio stream\n"},
        {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/live", "Stream not available!\n"},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.Address);
        TPlayRun run({"--nosound", failure.Address});
        ASSERT_TRUE(run.WaitEnd(30s)) << run.Output();
        EXPECT_EQ(run.ExitCode(), 1) << run.Output();
        EXPECT_NE(run.Output().find(failure.Says), std::string::npos) << run.Output();
        EXPECT_EQ(run.Output().find("first audio"), std::string::npos) << run.Output();
    }
}

// A server trickling bytes that are not audio keeps the engine probing for as long as it sends;
// the tool still ends when told to, the open broken off rather than left behind.
TEST_F(PlayTool, EndsWhenSignalledWhileAnEndlessNonAudioBodyOpens) {
    FServer.Handle("/trickle", [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) {
            return;
        }
        const std::string zeros(256, '\0');
        while (connection.Write(zeros) && connection.Wait(100ms)) {
        }
    });
    TPlayRun run({"--nosound", FServer.Url("/trickle")});
    ASSERT_TRUE(WaitUntil([&] { return FServer.RequestCount("/trickle") == 1; })) << run.Output();
    std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(run.Ended()) << run.Output();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitEnd(10s)) << run.Output();
    // Ended by itself, not by the signal's default action.
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
    EXPECT_EQ(run.Output().find("an open did not end"), std::string::npos) << run.Output();
}

} // namespace
