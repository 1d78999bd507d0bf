#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/UDownload.h"
#include "support/UTestHttpServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class CurlHttpClient : public ::testing::Test {
protected:
    void SetUp() override {
        // Loopback must not go through a proxy from the environment.
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
        FFolder = fs::temp_directory_path() /
                  ("tunelark-download-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
    }
    void TearDown() override { fs::remove_all(FFolder); }

    [[nodiscard]] std::size_t FilesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()));
    }
    [[nodiscard]] static std::string ReadAll(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TTestHttpServer FServer;
    fs::path FFolder;
};

TEST_F(CurlHttpClient, FetchesBodyAndSendsUserAgent) {
    TTestReply reply;
    reply.Body = "28.07.2024\n";
    FServer.Reply("/Quarn/update.txt", reply);

    std::string body;
    ASSERT_TRUE(DownloadStream(FServer.Url("/Quarn/update.txt"), body, 2000));
    EXPECT_EQ(body, "28.07.2024\n");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(DownloadStream(FServer.Url("/Quarn/update.txt?x=1"), bytes, 2000));
    EXPECT_EQ(bytes.size(), 11u);

    const std::vector<TTestRequest> requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Header("User-Agent"), "Tunelark/0.1");
    EXPECT_EQ(requests[1].Target, "/Quarn/update.txt?x=1");
}

TEST_F(CurlHttpClient, FailuresGiveFalseAndNoBody) {
    TTestReply serverError;
    serverError.Status = 500;
    serverError.Body = "oops";
    FServer.Reply("/error", serverError);
    TTestReply truncated;
    truncated.Body = "only part";
    truncated.ContentLength = 1000;
    FServer.Reply("/truncated", truncated);
    TTestReply hangUp;
    hangUp.CloseWithoutReply = true;
    FServer.Reply("/hangup", hangUp);
    TTestReply large;
    large.Body = std::string(4096, 'x');
    FServer.Reply("/large", large);
    TTestReply largeUnannounced = large;
    largeUnannounced.SendContentLength = false;
    FServer.Reply("/large-unannounced", largeUnannounced);
    FServer.Redirect("/to-ftp", "ftp://127.0.0.1/x");
    FServer.Redirect("/loop", "/loop");

    struct TCase {
        const char* Name;
        std::string Url;
    };
    const TCase cases[] = {
        {"not found", FServer.Url("/missing")},
        {"server error", FServer.Url("/error")},
        {"truncated body", FServer.Url("/truncated")},
        {"closed without reply", FServer.Url("/hangup")},
        {"larger than the cap", FServer.Url("/large")},
        {"larger than the cap, no length", FServer.Url("/large-unannounced")},
        {"redirect to another scheme", FServer.Url("/to-ftp")},
        {"endless redirects", FServer.Url("/loop")},
        {"no scheme", "127.0.0.1/x"},
        {"empty", ""},
        {"file scheme", "file:///etc/passwd"},
        {"nobody listening", "http://127.0.0.1:1/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string body = "stale";
        EXPECT_FALSE(DownloadStream(c.Url, body, 2000, 1024));
        EXPECT_TRUE(body.empty());
        EXPECT_EQ(DownloadText(c.Url, 2000, 1024), "");
    }
    EXPECT_LE(FServer.RequestCount("/loop"), static_cast<std::size_t>(2 * (kMaxRedirects + 1)));
}

TEST_F(CurlHttpClient, FollowsRedirects) {
    TTestReply reply;
    reply.Body = "#EXTM3U\nhttp://stream/\n";
    FServer.Reply("/final.m3u", reply);
    FServer.Redirect("/first", "/second", 301);
    FServer.Redirect("/second", FServer.Url("/final.m3u"), 302);
    EXPECT_EQ(DownloadText(FServer.Url("/first"), 2000), "#EXTM3U\nhttp://stream/\n");
}

TEST_F(CurlHttpClient, ReadTimeOutCountsSilenceNotTotalTime) {
    TTestReply stall;
    stall.Body = "0123456789";
    stall.StallAfter = 4;
    stall.DelayInsideBody = 5s;
    FServer.Reply("/stall", stall);
    TTestReply silent;
    silent.DelayBeforeReply = 5s;
    FServer.Reply("/silent", silent);

    for (const char* path : {"/stall", "/silent"}) {
        SCOPED_TRACE(path);
        const auto start = std::chrono::steady_clock::now();
        std::string body;
        EXPECT_FALSE(DownloadStream(FServer.Url(path), body, 300));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    }

    // A stop request ends a download that would otherwise wait for its time-out.
    std::stop_source stopper;
    std::thread canceller([&stopper] {
        std::this_thread::sleep_for(100ms);
        stopper.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string body;
    EXPECT_FALSE(DownloadStream(FServer.Url("/silent"), body, 10000, kMaxDownloadBytes,
                                stopper.get_token()));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // A reply that pauses for less than the time-out arrives whole.
    TTestReply slow;
    slow.Body = "slow but steady";
    slow.StallAfter = 5;
    slow.DelayInsideBody = 200ms;
    slow.DelayBeforeReply = 200ms;
    FServer.Reply("/slow", slow);
    EXPECT_EQ(DownloadText(FServer.Url("/slow"), 1000), "slow but steady");
}

// The program's end stops downloads whose callers gave no stop token (a logo from a server that
// sends a byte at a time would otherwise run its 20 s); later downloads run as usual.
TEST_F(CurlHttpClient, StopRunningDownloadsEndsThoseInProgressOnly) {
    FServer.Handle("/trickle.png", [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n\x89PNG")) {
            return;
        }
        while (connection.Write(std::string(1, '\0')) && connection.Wait(100ms)) {
        }
    });
    TTestReply text;
    text.Body = "still works";
    FServer.Reply("/text", text);
    std::atomic<bool> done{false};
    std::thread download([&] {
        std::vector<std::uint8_t> body;
        EXPECT_FALSE(DownloadPicture(FServer.Url("/trickle.png"), body));
        done = true;
    });
    for (int i = 0; i < 1000 && FServer.RequestCount("/trickle.png") == 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);
    StopRunningDownloads();
    for (int i = 0; i < 1000 && !done; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(done) << "the download was not stopped";
    download.join();
    EXPECT_EQ(DownloadText(FServer.Url("/text"), 2000), "still works");
}

TEST_F(CurlHttpClient, TextIsUtf8OrConvertedFromWindows1252) {
    TTestReply utf8;
    utf8.Body = "Zuletzt geh\xC3\xB6rte";
    FServer.Reply("/utf8", utf8);
    TTestReply ansi;
    ansi.Body = "Zuletzt geh\xF6rte \x80";
    FServer.Reply("/ansi", ansi);
    EXPECT_EQ(DownloadText(FServer.Url("/utf8")), "Zuletzt gehörte");
    EXPECT_EQ(DownloadText(FServer.Url("/ansi")), "Zuletzt gehörte €");
}

TEST_F(CurlHttpClient, FileAppearsOnlyWhenComplete) {
    const fs::path target = FFolder / "update.db";
    std::ofstream(target) << "old database";

    TTestReply truncated;
    truncated.Body = std::string(3000, 'n');
    truncated.ContentLength = 100000;
    FServer.Reply("/truncated.db", truncated);
    TTestReply stalled;
    stalled.Body = std::string(3000, 's');
    stalled.StallAfter = 1000;
    stalled.DelayInsideBody = 5s;
    FServer.Reply("/stalled.db", stalled);

    EXPECT_FALSE(DownloadToFile(FServer.Url("/truncated.db"), target, 2000));
    EXPECT_FALSE(DownloadToFile(FServer.Url("/stalled.db"), target, 300));
    EXPECT_FALSE(DownloadToFile(FServer.Url("/missing.db"), target, 2000));
    EXPECT_FALSE(DownloadToFile(FServer.Url("/truncated.db"), FFolder / "no-folder" / "x", 2000));
    EXPECT_EQ(ReadAll(target), "old database");
    EXPECT_EQ(FilesInFolder(), 1u) << "a temporary file was left behind";

    TTestReply good;
    good.Body = std::string(200000, 'g');
    FServer.Reply("/update.db", good);
    ASSERT_TRUE(DownloadToFile(FServer.Url("/update.db"), target, 2000));
    EXPECT_EQ(ReadAll(target), good.Body);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST(TestHttpServer, EndlessHandlerStopsWithTheServer) {
    std::optional<TTestHttpServer> server(std::in_place);
    server->Handle("/endless", [](const TTestRequest&, TTestConnection& out) {
        (void)out.Write("HTTP/1.0 200 OK\r\n\r\n");
        while (out.Wait(20ms) && out.Write("x")) {
        }
    });
    // No length announced: the cap ends it.
    std::string body;
    EXPECT_FALSE(DownloadStream(server->Url("/endless"), body, 2000, 16));

    // A client still reading when the server goes away sees the connection close.
    const std::string url = server->Url("/endless");
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        std::string ignored;
        (void)DownloadStream(url, ignored, 10000);
        finished = true;
    });
    while (server->RequestCount("/endless") < 2) {
        std::this_thread::sleep_for(5ms);
    }
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    reader.join();
    EXPECT_TRUE(finished);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

} // namespace
