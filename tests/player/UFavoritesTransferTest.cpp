#include "player/UFavoritesTransfer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

#include "player/UFavorites.h"

namespace {

namespace fs = std::filesystem;

TFavoriteList Stations(const std::vector<std::pair<std::string, std::string>>& entries) {
    TFavoriteList list;
    for (const auto& [name, url] : entries) {
        list.push_back(std::make_unique<TFavorite>(TFavorite{name, {}, url, {}}));
    }
    return list;
}

// Names a playlist or the settings could take apart: separators of the stored record, of the
// formats' lines and attributes, escapes, markup and any script.
const std::vector<std::pair<std::string, std::string>> kHostile = {
    {"Rock | Pop", "http://a.example/one"},
    {"Drum & Bass &amp; <b>bold</b>", "http://a.example/two"},
    {"\"Quoted\" 'single', comma", "https://a.example/three?x=1&y=2"},
    {"100% Hits %7C %25 \xC2\xA6", "http://a.example/four"},
    {"Title2=trap [playlist] #EXTINF:-1,x", "http://a.example/five"},
    {"\xD0\xA0\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5",
     "http://a.example/six"},
};

TEST(FavoritesTransfer, ExportThenImportKeepsHostileNamesExactlyInBothFormats) {
    const TFavoriteList source = Stations(kHostile);
    for (const auto format : {TStationFileFormat::sfM3U, TStationFileFormat::sfPls}) {
        SCOPED_TRACE(format == TStationFileFormat::sfM3U ? "M3U" : "PLS");
        const std::string text = ExportStations(source, format);
        TFavoriteList imported;
        const TImportResult result =
            ImportStations(text, format == TStationFileFormat::sfM3U ? "f.m3u" : "f.pls", imported);
        EXPECT_EQ(result.Imported, kHostile.size());
        EXPECT_EQ(result.Skipped, 0u);
        ASSERT_EQ(imported.size(), kHostile.size());
        for (std::size_t i = 0; i < kHostile.size(); ++i) {
            EXPECT_EQ(imported[i]->Name, kHostile[i].first);
            EXPECT_EQ(imported[i]->Url, kHostile[i].second);
            // And through the settings file's record.
            EXPECT_EQ(TFavorite::FromString(imported[i]->ToString()), *imported[i]);
        }
    }
    EXPECT_EQ(ExportStations(Stations({{"A", "http://a/"}}), TStationFileFormat::sfM3U),
              "#EXTM3U\n#EXTINF:-1,A\nhttp://a/\n");
}

TEST(FavoritesTransfer, ImportSkipsKnownAndRepeatedAddressesAndNamesTheNameless) {
    TFavoriteList list = Stations({{"Mine", "http://known.example/live"}});
    const std::string xspf =
        "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
        "<trackList>"
        "<track><location>http://known.example/live</location><title>Theirs</title></track>"
        "<track><location>http://new.example:8000/a</location><title>R&amp;B\nNow</title></track>"
        "<track><location>http://new.example:8000/a</location><title>Again</title></track>"
        "<track><location>http://bare.example/s</location></track>"
        "<track><location>/music/local.mp3</location><title>Local</title></track>"
        "</trackList></playlist>";
    const TImportResult result = ImportStations(xspf, "other.xspf", list);
    EXPECT_EQ(result.Imported, 2u);
    EXPECT_EQ(result.Skipped, 2u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->Name, "Mine"); // the user's own name stays
    EXPECT_EQ(list[1]->Name, "R&B Now");
    EXPECT_EQ(list[2]->Name, "bare.example");
}

TEST(FavoritesTransfer, ReadsWindowsCodePageListsAndAsksTheFileNameForTheFormat) {
    TFavoriteList list;
    // "Caf\xE9" in Windows-1252, as older players write .m3u files.
    const TImportResult result = ImportStations(
        "#EXTM3U\r\n#EXTINF:-1,Caf\xE9 FM\r\nhttp://cafe.example/\r\n", "x.m3u", list);
    ASSERT_EQ(result.Imported, 1u);
    EXPECT_EQ(list[0]->Name, "Caf\xC3\xA9 FM");
    EXPECT_EQ(StationFileFormat("a/b.PLS"), TStationFileFormat::sfPls);
    EXPECT_EQ(StationFileFormat("a/b.m3u8"), TStationFileFormat::sfM3U);
}

TEST(FavoritesTransfer, FilesThatCannotBeReadOrWrittenSaySo) {
    const fs::path folder =
        fs::temp_directory_path() / ("tunelark-transfer-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const TFavoriteList source = Stations(kHostile);
    ASSERT_TRUE(ExportStationsToFile(folder / "fav.pls", source));
    TFavoriteList list;
    const auto result = ImportStationsFromFile(folder / "fav.pls", list);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Imported, kHostile.size());
    EXPECT_FALSE(ImportStationsFromFile(folder / "missing.m3u", list).has_value());
    EXPECT_FALSE(ExportStationsToFile(folder / "no" / "such" / "dir.m3u", source));
    fs::remove_all(folder);
}

TEST(FavoriteName, NamesANewFavouriteOrRenamesTheOneWithTheAddress) {
    TFavoriteList list;
    const TFavorite station{"host.example", "", "http://host.example/live", ""};
    EXPECT_FALSE(SetFavoriteName(list, station, "   "));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(SetFavoriteName(list, station, "  My | Radio  "));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Name, "My | Radio");
    EXPECT_TRUE(SetFavoriteName(list, station, "Renamed"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->Name, "Renamed");
    EXPECT_FALSE(SetFavoriteName(list, TFavorite{}, "No address"));
}

} // namespace
