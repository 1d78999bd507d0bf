#include "player/UArtistPictures.h"

#include <gtest/gtest.h>

#include "core/UAnonymousThread.h"
#include "core/UUiThread.h"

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

} // namespace
