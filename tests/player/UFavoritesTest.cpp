#include "player/UFavorites.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "core/USettingsKeys.h"
#include "player/UPlayedSongs.h"

namespace {

class TTempIni : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("tunelark-fav-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }
    [[nodiscard]] std::filesystem::path File() const { return FDir / "tunelark.ini"; }

    std::filesystem::path FDir;
};

TFavorite Station(const std::string& name, const std::string& url) {
    return {name, name + " description", url, name + ".png"};
}

void Append(TFavoriteList& list, const TFavorite& station) {
    list.push_back(std::make_unique<TFavorite>(station));
}

TEST(Favorites, MenuShowsNewestFirstWithTagsAndCheckMark) {
    TFavoriteList favorites;
    Append(favorites, Station("A", "http://a"));
    Append(favorites, Station("B", "http://b"));
    Append(favorites, Station("C", "http://c"));
    const auto items = BuildFavoriteMenu(favorites, Station("B", "http://b"));
    const std::vector<TFavoriteMenuItem> expected{
        {"C", 102, false}, {"B", 101, true}, {"A", 100, false}};
    EXPECT_EQ(items, expected);
    ASSERT_NE(MenuItemEntry(favorites, 102), nullptr);
    EXPECT_EQ(MenuItemEntry(favorites, 102)->Name, "C");
    for (const int tag : {99, 103, 0, -1}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(MenuItemEntry(favorites, tag), nullptr);
        EXPECT_FALSE(IsMenuItemChecked(favorites, tag, Station("B", "http://b")));
    }
}

TEST(Favorites, AddDeleteTogglesAndCaptionFollows) {
    TFavoriteList favorites;
    const TFavorite playing = Station("Radio One", "http://one");
    EXPECT_EQ(AddDeleteItem(favorites, playing, true).Caption, lkAddToFavorite);
    EXPECT_TRUE(ToggleFavorite(favorites, playing));
    ASSERT_EQ(favorites.size(), 1U);
    EXPECT_EQ(AddDeleteItem(favorites, playing, true).Caption, lkDeleteFromFavorite);
    // The second click removes it again rather than adding a duplicate.
    EXPECT_FALSE(ToggleFavorite(favorites, playing));
    EXPECT_TRUE(favorites.empty());
    EXPECT_EQ(AddDeleteItem(favorites, playing, true).Caption, lkAddToFavorite);
    EXPECT_FALSE(AddDeleteItem(favorites, playing, false).Enabled);
    EXPECT_TRUE(AddDeleteItem(favorites, playing, true).Enabled);
}

TEST(Favorites, SameAddressOtherNameCountsButIsNotChecked) {
    TFavoriteList favorites;
    Append(favorites, Station("Old Name", "http://same"));
    const TFavorite playing = Station("New Name", "http://same");
    EXPECT_EQ(FavoriteIndex(favorites, playing.Url), 0);
    EXPECT_EQ(AddDeleteItem(favorites, playing, true).Caption, lkDeleteFromFavorite);
    EXPECT_FALSE(BuildFavoriteMenu(favorites, playing)[0].Checked);
    EXPECT_FALSE(IsMenuItemChecked(favorites, 100, playing));
    // The toggle then removes the favourite with that address.
    EXPECT_FALSE(ToggleFavorite(favorites, playing));
    EXPECT_TRUE(favorites.empty());
}

TEST_F(TTempIni, LoadingStopsAtTheFirstGapAndSavingRenumbers) {
    {
        TIniFile ini(File());
        ini.WriteString(kSectionFavorites, "0", Station("A", "http://a").ToString());
        ini.WriteString(kSectionFavorites, "1", Station("B", "http://b").ToString());
        ini.WriteString(kSectionFavorites, "3", Station("D", "http://d").ToString());
    }
    TIniFile ini(File());
    TFavoriteList favorites;
    LoadFavorites(ini, favorites);
    ASSERT_EQ(favorites.size(), 2U);
    EXPECT_EQ(*favorites[0], Station("A", "http://a"));
    EXPECT_EQ(*favorites[1], Station("B", "http://b"));
    SaveFavorites(ini, favorites);
    TIniFile reread(File());
    EXPECT_EQ(reread.ReadSection(kSectionFavorites), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(reread.ReadString(kSectionFavorites, "1", ""), Station("B", "http://b").ToString());
}

TEST_F(TTempIni, HistoryRoundTripsAndAnEmptyValueEndsTheList) {
    TFavoriteList history;
    Append(history, Station("A", "http://a"));
    Append(history, {"Bare", "", "http://bare", ""});
    {
        TIniFile ini(File());
        SaveHistory(ini, history);
        ini.WriteString(kSectionHistory, "2", "");
        ini.WriteString(kSectionHistory, "3", Station("Late", "http://late").ToString());
    }
    TIniFile ini(File());
    TFavoriteList loaded;
    LoadHistory(ini, loaded);
    ASSERT_EQ(loaded.size(), 2U);
    EXPECT_EQ(*loaded[1], (TFavorite{"Bare", "", "http://bare", ""}));
    TFavoriteList capped;
    LoadFavoriteList(ini, kSectionHistory, capped, 1);
    EXPECT_EQ(capped.size(), 1U);
}

struct TPlayedStep {
    const char* Station;
    const char* Title;
    const char* Artist;
    int Added;
};

TEST(PlayedSongs, HeadersAndRepeatsFollowTheStationAndTheLastLine) {
    TPlayedSongs songs;
    const TPlayedStep steps[] = {
        {"Alpha FM", "Song", "Alpha FM", 0}, // no artist: the station name stood in
        {"Alpha FM", "Song", "Artist", 2},   // header + song
        {"Alpha FM", "Song", "Artist", 0},   // same song again
        {"Alpha FM", "Other", "Artist", 1},  // a different song
        {"Alpha FM", "Song", "Artist", 1},   // the first one after a different one
        {"Beta", "", "Solo", 2},             // new station; no title
        {"Alpha FM", "Song", "Artist", 2},   // back again: a second header
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.Station) + " / " + step.Artist + " / " + step.Title);
        EXPECT_EQ(songs.Add(step.Station, step.Title, step.Artist, "Artist+Song", "12:05"),
                  step.Added);
    }
    const auto& items = songs.Items();
    ASSERT_EQ(items.size(), 8U);
    EXPECT_EQ(items[0].Kind, TPlayedSongKind::pkHeader);
    EXPECT_EQ(items[0].Text, "Alpha FM");
    EXPECT_EQ(items[1].Text, "Artist - Song");
    EXPECT_EQ(items[1].Detail, "12:05");
    EXPECT_EQ(items[5].Text, "Solo");
    EXPECT_EQ(items[6].Text, "Alpha FM");
    EXPECT_EQ(items[6].Kind, TPlayedSongKind::pkHeader);
    EXPECT_EQ(songs.LastStation(), "Alpha FM");
    EXPECT_EQ(songs.LookupText(1), "Artist+Song");
    EXPECT_EQ(songs.LookupText(0), "");  // header
    EXPECT_EQ(songs.LookupText(99), ""); // out of range
    EXPECT_EQ(songs.LookupText(-1), "");
}

TEST(PlayedSongs, TimeTextIsTwoDigitHoursAndMinutes) {
    const std::string text = LocalTimeText(std::chrono::system_clock::now());
    ASSERT_EQ(text.size(), 5U);
    EXPECT_EQ(text[2], ':');
    for (const int i : {0, 1, 3, 4}) {
        EXPECT_TRUE(text[static_cast<std::size_t>(i)] >= '0' &&
                    text[static_cast<std::size_t>(i)] <= '9');
    }
}

// A long list is cut in the menu and the rest counted; a click plays the list in the menu's
// order from the clicked entry, and an entry gone meanwhile selects nothing in it.
TEST(Favorites, StationMenuCutsALongListAndAClickSelectsInMenuOrder) {
    TFavoriteList favorites;
    for (const char* name : {"A", "B", "C", "D"}) {
        Append(favorites, Station(name, std::string("http://") + name));
    }
    const TStationMenu menu = BuildStationMenu(favorites, Station("C", "http://C"), 3);
    ASSERT_EQ(menu.Items.size(), 3u);
    EXPECT_EQ(menu.Items.front().Caption, "D");
    EXPECT_TRUE(menu.Items[1].Checked);
    EXPECT_EQ(menu.More, 1u);
    EXPECT_EQ(BuildStationMenu(favorites, {}, 4).More, 0u);

    const TMenuSelection selection = MenuSelection(favorites, menu.Items[1].Tag);
    ASSERT_EQ(selection.Stations.size(), 4u);
    EXPECT_EQ(selection.Stations.front().Name, "D");
    EXPECT_EQ(selection.Index, 1u);
    EXPECT_EQ(selection.Stations[selection.Index].Name, "C");
    EXPECT_GE(MenuSelection(favorites, 99).Index, 4u);
}

} // namespace
