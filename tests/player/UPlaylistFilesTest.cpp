#include "player/UPlaylistFiles.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/UTestHttpServer.h"

namespace {

using TList = std::vector<std::string>;

struct TPlaylistCase {
    const char* Name;
    std::string Text;
    TList Expected;
};

TEST(PlaylistFiles, M3U) {
    const TPlaylistCase cases[] = {
        {"plain",
         "#EXTM3U\n#EXTINF:-1,Station\nhttp://a.example/live\n",
         {"http://a.example/live"}},
        {"crlf and lone cr",
         "http://a/1\r\nhttp://a/2\rhttp://a/3",
         {"http://a/1", "http://a/2", "http://a/3"}},
        {"case kept, found in any case",
         "HTTP://Upper.Example/Live\n",
         {"HTTP://Upper.Example/Live"}},
        {"text before the address is cut", "File1=http://a/x  \n", {"http://a/x  "}},
        {"https accepted", "https://secure.example/aac\n", {"https://secure.example/aac"}},
        {"earliest scheme wins", "see https://a/1 or http://b/2\n", {"https://a/1 or http://b/2"}},
        {"local paths and comments skipped", "#EXTM3U\nC:\\music\\a.mp3\nrtsp://x/y\n\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseM3UList(c.Text), c.Expected);
    }
}

TEST(PlaylistFiles, PLS) {
    const TPlaylistCase cases[] = {
        {"three entries",
         "[playlist]\nNumberOfEntries=3\nFile1=http://a/1\nTitle1=One\nFile2=http://a/2\n"
         "File3=http://a/3\nVersion=2\n",
         {"http://a/1", "http://a/2", "http://a/3"}},
        {"crlf",
         "[playlist]\r\nnumberofentries=2\r\nFile1=http://a/1\r\nFile2=http://a/2\r\n",
         {"http://a/1", "http://a/2"}},
        {"keys in any case",
         "NUMBEROFENTRIES=2\nfile1=http://a/1\nFILE2=http://a/2\n",
         {"http://a/1", "http://a/2"}},
        {"entries past the count ignored",
         "numberofentries=1\nFile1=http://a/1\nFile2=http://x\n",
         {"http://a/1"}},
        {"empty values and gaps skipped",
         "numberofentries=4\nFile1=\nFile2=http://a/2\nFile4=http://a/4\n",
         {"http://a/2", "http://a/4"}},
        {"first key wins",
         "numberofentries=1\nFile1=http://first\nFile1=http://second\n",
         {"http://first"}},
        {"no count", "[playlist]\nFile1=http://a/1\n", {}},
        {"count not a number", "numberofentries=three\nFile1=http://a/1\n", {}},
        {"count with junk", "numberofentries=1x\nFile1=http://a/1\n", {}},
        {"negative count", "numberofentries=-3\nFile1=http://a/1\n", {}},
        {"count too large for any integer",
         "numberofentries=99999999999999999999999\nFile1=http://a/1\n",
         {}},
        {"hostile count capped at the lines",
         "numberofentries=2000000000\nFile1=http://a/1\nFile2=http://a/2\n",
         {"http://a/1", "http://a/2"}},
        // Without any CR LF only LF ends a line, so a lone CR stays in the value.
        {"lf only keeps a lone cr in the value",
         "numberofentries=1\nFile1=http://a/1\r",
         {"http://a/1\r"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParsePLSList(c.Text), c.Expected);
    }
}

class PlaylistDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            unsetenv(name);
        }
    }
    TTestHttpServer FServer;
};

TEST_F(PlaylistDownloadTest, ReadsPlaylistsFromServer) {
    TTestReply pls;
    pls.Headers = {{"Content-Type", "audio/x-scpls"}};
    pls.Body = "[playlist]\r\nNumberOfEntries=3\r\nFile1=http://127.0.0.1:1/a\r\n"
               "File2=http://127.0.0.1:1/b\r\nFile3=http://127.0.0.1:1/c\r\n";
    FServer.Reply("/listen.pls", pls);
    TTestReply m3u;
    m3u.Body = "#EXTM3U\nhttp://127.0.0.1:1/a\nhttps://127.0.0.1:1/b\n";
    FServer.Reply("/listen.m3u", m3u);

    TList list{"stale"};
    ReadPLSList(FServer.Url("/listen.pls"), list);
    EXPECT_EQ(list,
              (TList{"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c"}));
    ReadM3UList(FServer.Url("/listen.m3u"), list);
    EXPECT_EQ(list, (TList{"http://127.0.0.1:1/a", "https://127.0.0.1:1/b"}));
}

// A playlist trickled a byte at a time never trips the read time-out; the overall deadline
// ends it.
TEST_F(PlaylistDownloadTest, TrickledPlaylistStopsAtTheDeadline) {
    FServer.Handle("/slow.m3u", [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n")) {
            return;
        }
        const std::string body = "#EXTM3U\nhttp://127.0.0.1:1/a\n";
        for (int i = 0; i < 60; ++i) {
            if (!connection.Write(std::string(1, body[i % body.size()])) ||
                !connection.Wait(std::chrono::milliseconds(500))) {
                return;
            }
        }
    });
    TList list{"stale"};
    const auto start = std::chrono::steady_clock::now();
    ReadM3UList(FServer.Url("/slow.m3u"), list);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(13));
    EXPECT_TRUE(list.empty());
}

TEST_F(PlaylistDownloadTest, FailedDownloadGivesEmptyList) {
    TList list{"stale"};
    ReadPLSList(FServer.Url("/missing.pls"), list); // 404
    EXPECT_TRUE(list.empty());
    list = {"stale"};
    ReadM3UList(FServer.Url("/missing.m3u"), list);
    EXPECT_TRUE(list.empty());
}

} // namespace
