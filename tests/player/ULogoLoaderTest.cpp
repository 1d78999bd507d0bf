#include "player/ULogoLoader.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/UAnonymousThread.h"
#include "core/UUiThread.h"
#include "support/UTestHttpServer.h"
#include "support/UTestPictures.h"

namespace {

// What the logo service sends: a picture header of 2000 bytes in all.
const std::string kLogo = PngHeader(64, 64, 2000);

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LogoLoader : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        SetUiThread(&FUi);
        FLogoDir = fs::temp_directory_path() /
                   ("tunelark-logoloader-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FLogoDir);
        fs::create_directories(FLogoDir);
        FLoader = std::make_unique<TLogoLoader>(
            [this](const TStationLogo& logo) { Shown.push_back(logo); });
        FLoader->SetLogoDir(FLogoDir.string() + "/");
        FLoader->SetLogoServer(FServer.Url(""));
        FServer.Handle("/Quarn/logos.php", [](const TTestRequest&, TTestConnection& connection) {
            (void)connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + kLogo);
        });
        TTestReply picture;
        picture.Body = PngHeader(64, 64, 3000);
        FServer.Reply("/web.png", picture);
        TTestReply slow = picture;
        slow.DelayBeforeReply = 300ms;
        FServer.Reply("/slow.png", slow);
        TTestReply tiny;
        tiny.Body = "too small";
        FServer.Reply("/tiny.png", tiny);
    }

    void TearDown() override {
        FLoader.reset();
        FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
        SetUiThread(nullptr);
        fs::remove_all(FLogoDir);
    }

    bool WaitSettled() {
        return FUi.PumpUntil([&] { return !FLoader->Pending(); }, 8000);
    }

    TQueuedUiThread FUi;
    TTestHttpServer FServer;
    fs::path FLogoDir;
    std::unique_ptr<TLogoLoader> FLoader;
    std::vector<TStationLogo> Shown;
};

TEST_F(LogoLoader, CachedLogoIsShownAtOnceAndMissingOneWhenItArrives) {
    std::ofstream(FLogoDir / "cached.png") << "x";
    const std::string cached = (FLogoDir / "cached.png").string();
    EXPECT_EQ(FLoader->Request("cached.png"), cached);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].File, cached);
    EXPECT_FALSE(FLoader->Pending());

    std::string remembered;
    EXPECT_EQ(FLoader->Request("new.png", [&](const std::string& file) { remembered = file; }),
              "new.png");
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_TRUE(Shown[1].File.empty()) << "the Unknown picture until the logo arrives";
    ASSERT_TRUE(WaitSettled());
    const std::string fetched = (FLogoDir / "new.png").string();
    ASSERT_EQ(Shown.size(), 3u);
    EXPECT_EQ(Shown[2].File, fetched);
    EXPECT_EQ(remembered, fetched);
}

TEST_F(LogoLoader, WebLogoArrivesAsBytesAndSmallRepliesAreNoPicture) {
    (void)FLoader->Request(FServer.Url("/web.png"));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_EQ(Shown[1].Bytes.size(), 3000u);
    EXPECT_TRUE(Shown[1].File.empty());

    (void)FLoader->Request(FServer.Url("/tiny.png"));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Shown.size(), 3u) << "only the Unknown picture at selection";
}

// A logo that arrives after the station changed, or after playback stopped, is dropped.
TEST_F(LogoLoader, LateLogoOfAnEarlierStationIsDropped) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "another station");
        Shown.clear();
        (void)FLoader->Request(FServer.Url("/slow.png"));
        if (stop) {
            FLoader->Cancel();
        } else {
            (void)FLoader->Request("");
        }
        FUi.PumpUntil([&] { return TTaskRegistry::Instance().Running() == 0; }, 8000);
        FUi.RunPending();
        for (const TStationLogo& logo : Shown) {
            EXPECT_TRUE(logo.Bytes.empty());
        }
    }
}

TEST_F(LogoLoader, LogoArrivingAfterTheLoaderIsGoneDoesNothing) {
    (void)FLoader->Request(FServer.Url("/slow.png"));
    FLoader.reset();
    const auto shown = Shown.size();
    FUi.PumpUntil([&] { return TTaskRegistry::Instance().Running() == 0; }, 8000);
    FUi.RunPending();
    EXPECT_EQ(Shown.size(), shown);
}

// A logo server that trickles would hold a download for minutes: choosing another station (or
// stopping) ends it at once.
TEST_F(LogoLoader, AnotherStationStopsTheLogoDownload) {
    std::atomic<int> active{0};
    FServer.Handle("/trickle.png", [&active](const TTestRequest&, TTestConnection& c) {
        ++active;
        if (c.Write("HTTP/1.0 200 OK\r\n\r\n" + PngHeader(64, 64, 100))) {
            while (c.Write(std::string(100, '\0')) && c.Wait(200ms)) {
            }
        }
        --active;
    });
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "another station");
        const auto requests = FServer.RequestCount("/trickle.png");
        (void)FLoader->Request(FServer.Url("/trickle.png"));
        ASSERT_TRUE(
            FUi.PumpUntil([&] { return FServer.RequestCount("/trickle.png") > requests; }, 8000));
        if (stop) {
            FLoader->Cancel();
        } else {
            (void)FLoader->Request("");
        }
        EXPECT_TRUE(FUi.PumpUntil([&] { return active.load() == 0; }, 5000));
    }
}

} // namespace
