/*
 * Tests the M3U and PLS playlist readers, first on text against a shared table of cases, then on
 * downloads from a local test HTTP server. The parsers take text and an optional base address and
 * return URLs. ReadPLSList and ReadM3UList fetch a playlist address and replace the given list,
 * leaving it empty when the download fails or runs past its deadline. Proxy variables are unset
 * before each download test so requests go straight to the local server.
 */
#include "player/UPlaylistFiles.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "support/UPlaylistCases.h"
#include "support/UTestHttpServer.h"

namespace {

using TList = std::vector<std::string>;

// Reduces parsed entries to their URLs so they compare directly with what the parsers return.
TList Urls(const std::vector<TPlaylistEntry>& entries) {
    TList urls;
    for (const TPlaylistEntry& entry : entries) {
        urls.push_back(entry.Url);
    }
    return urls;
}

// Both readers agree with the shared playlist reader, whatever the text's format.
TEST(PlaylistFiles, ReadTheSharedTable) {
    for (const TPlaylistCase& c : PlaylistCases()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseM3UList(c.Text, c.BaseUrl), Urls(c.Expected));
        EXPECT_EQ(ParsePLSList(c.Text, c.BaseUrl), Urls(c.Expected));
    }
}

TEST(PlaylistFiles, TheNameDecidesOnlyATextWithoutMarkers) {
    // No [playlist] or #EXTM3U marker here: key=value lines with fileN keys, in either letter
    // case, are taken as PLS by both readers, and NumberOfEntries=3 with two entries still gives
    // just the two.
    const std::string keys = "NumberOfEntries=3\nfile1=http://a/1\nFILE2=http://a/2\n";
    EXPECT_EQ(ParsePLSList(keys), (TList{"http://a/1", "http://a/2"}));
    EXPECT_EQ(ParseM3UList(keys), (TList{"http://a/1", "http://a/2"})) << "PLS keys are PLS";
    // Bare URL lines are read by the PLS reader too.
    EXPECT_EQ(ParsePLSList("http://a/1\n"), TList{"http://a/1"});
    EXPECT_EQ(ParseM3UList("C:\\music\\a.mp3\n/music/b.mp3\n"), TList{}) << "no local files";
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
    m3u.Body = "#EXTM3U\nhttp://127.0.0.1:1/a\nhttps://127.0.0.1:1/b\n../c\n";
    FServer.Reply("/dir/listen.m3u", m3u);

    // The stale entry shows that a read replaces the list rather than appending to it.
    TList list{"stale"};
    ReadPLSList(FServer.Url("/listen.pls"), list);
    EXPECT_EQ(list,
              (TList{"http://127.0.0.1:1/a", "http://127.0.0.1:1/b", "http://127.0.0.1:1/c"}));
    // A relative entry is resolved against the playlist's own address.
    ReadM3UList(FServer.Url("/dir/listen.m3u"), list);
    EXPECT_EQ(list, (TList{"http://127.0.0.1:1/a", "https://127.0.0.1:1/b", FServer.Url("/c")}));
}

// A playlist trickled a byte at a time never trips the read time-out; the overall deadline
// ends it.
TEST_F(PlaylistDownloadTest, TrickledPlaylistStopsAtTheDeadline) {
    FServer.Handle("/slow.m3u", [](const TTestRequest&, TTestConnection& connection) {
        if (!connection.Write("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n")) {
            return;
        }
        const std::string body = "#EXTM3U\nhttp://127.0.0.1:1/a\n";
        // Sixty bytes at one per 500 ms spread the body over about 30 s, so only an overall
        // deadline can end the download within the 13 s asserted below.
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
