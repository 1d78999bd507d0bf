#include "player/UArtistPictures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/UAnonymousThread.h"
#include "core/UUiThread.h"
#include "support/UTestHttpServer.h"
#include "support/UTestPictures.h"

namespace {

class ArtistPictures : public ::testing::Test {
protected:
    void SetUp() override { SetUiThread(&FUi); }
    void TearDown() override {
        FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
        SetUiThread(nullptr);
    }
    TQueuedUiThread FUi;
};

// Without a lookup service there is no picture: the song still arrives, with empty bytes.
TEST_F(ArtistPictures, SongArrivesWithoutPictureWhenNoServiceIsSet) {
    std::vector<TArtistPictureRequest> songs;
    TArtistPictures pictures(
        [&](const TArtistPictureRequest& song, std::vector<std::uint8_t> bytes) {
            EXPECT_TRUE(bytes.empty());
            songs.push_back(song);
        });
    pictures.NewSong({"Artist", "Title", "Station", "Artist+Title"}, {});
    ASSERT_TRUE(FUi.PumpUntil([&] { return !songs.empty(); }, 8000));
    EXPECT_EQ(songs[0].Artist, "Artist");
    EXPECT_EQ(songs[0].Station, "Station");
}

TEST_F(ArtistPictures, PictureArrivingAfterTheOwnerIsGoneIsDropped) {
    int arrived = 0;
    auto pictures = std::make_unique<TArtistPictures>(
        [&](const TArtistPictureRequest&, std::vector<std::uint8_t>) { ++arrived; });
    pictures->NewSong({"Artist", "Title", "Station", ""}, {});
    pictures.reset();
    FUi.PumpUntil([] { return TTaskRegistry::Instance().Running() == 0; }, 10000);
    FUi.RunPending();
    EXPECT_EQ(arrived, 0);
}

// A title flood against a picture server that trickles: every new title stops the download
// of the one before, so one download at a time runs, and every song still reaches the list.
TEST_F(ArtistPictures, ANewTitleStopsThePictureDownloadBefore) {
    TTestHttpServer server;
    TTestReply info;
    info.Body =
        R"({"artist":{"image":[{"#text":")" + server.Url("/picture") + R"(","size":"mega"}]}})";
    server.Reply("/2.0/", info);
    std::atomic<int> active{0};
    server.Handle("/picture", [&active](const TTestRequest&, TTestConnection& c) {
        ++active;
        if (c.Write("HTTP/1.0 200 OK\r\n\r\n" + PngHeader(300, 300, 100))) {
            while (c.Write(std::string(100, '\0')) && c.Wait(std::chrono::milliseconds(200))) {
            }
        }
        --active;
    });
    const std::string host = "http://127.0.0.1:" + std::to_string(server.Port());
    const TTrackLookupSettings settings{host, host, "0123456789abcdef0123456789abcdef", ""};
    std::vector<std::string> titles;
    TArtistPictures pictures(
        [&](const TArtistPictureRequest& song, std::vector<std::uint8_t> bytes) {
            EXPECT_TRUE(bytes.empty());
            titles.push_back(song.Title);
        });
    constexpr int kTitles = 8;
    for (int i = 0; i < kTitles; ++i) {
        const auto requests = server.RequestCount("/picture");
        pictures.NewSong({"Artist", "Title " + std::to_string(i), "Station", ""}, settings);
        ASSERT_TRUE(
            FUi.PumpUntil([&] { return server.RequestCount("/picture") > requests; }, 10000));
    }
    // All but the last song arrive without their picture; the last one's download goes on alone.
    ASSERT_TRUE(FUi.PumpUntil([&] { return titles.size() == kTitles - 1; }, 10000));
    EXPECT_TRUE(FUi.PumpUntil([&] { return active.load() == 1; }, 10000));
    EXPECT_EQ(active.load(), 1);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles.front(), "Title 0");
    EXPECT_EQ(titles.back(), "Title 6");
}

} // namespace
