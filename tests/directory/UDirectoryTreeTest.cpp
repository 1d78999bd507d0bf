/*
 * Tests turning directory replies into the station tree. It covers the JSON reader, cleaning of
 * names, addresses and frequencies, and the builder that files each station under countries,
 * genres, decades and languages. It also covers the byte form, which stores one details record
 * shared by all of a station's nodes. BuildFrom feeds every station the reader yields into a
 * TDirectoryTreeBuilder, then builds. PathsByName and FindStation walk the result, so tests can
 * compare folder paths as text. The stations.json fixture is also used by the tool and service
 * tests.
 */
#include "directory/UDirectoryTree.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "directory/UDirectoryReply.h"
#include "directory/UStationDatabase.h"

namespace {

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(TUNELARK_TEST_FIXTURES) + "/directory/" + name,
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::unique_ptr<TVirtualTree> BuildFrom(std::string_view reply,
                                        TDirectoryBuildStats* stats = nullptr) {
    TDirectoryTreeBuilder builder;
    // Returning true keeps the reader going. Add's result is ignored because the builder's stats
    // record what it kept.
    const TReplyResult result = ReadDirectoryReply(reply, [&](TDirectoryStation& station) {
        (void)builder.Add(station);
        return true;
    });
    EXPECT_EQ(result.Status, TReplyStatus::rsComplete) << result.Error;
    auto tree = builder.Build();
    if (stats != nullptr) {
        *stats = builder.Stats();
    }
    return tree;
}

// Every station's folder paths ("Countries/Germany/Berlin"), by station name.
std::map<std::string, std::set<std::string>> PathsByName(const TVirtualTree& tree) {
    // Maps each station name to the set of folder paths it appears under.
    std::map<std::string, std::set<std::string>> paths;
    std::vector<std::string> path;
    WalkTree(*tree.Root(), [&](const TVirtualNode& node, int depth) {
        if (depth == 0) {
            return;
        }
        // path holds the captions of the folders above this node; trimming it to depth-1 drops
        // folders left since the last node. After Berlin at depth 3, a node at depth 2 keeps only
        // "Countries".
        path.resize(static_cast<std::size_t>(depth - 1));
        if (node.IsFolder()) {
            path.push_back(node.Caption);
            return;
        }
        std::string joined;
        for (const std::string& part : path) {
            joined += (joined.empty() ? "" : "/") + part;
        }
        // A station in several folders collects several paths, hence one set per name.
        paths[node.Caption].insert(joined);
    });
    return paths;
}

const TVirtualNode* FindStation(const TVirtualTree& tree, std::string_view name) {
    const TVirtualNode* found = nullptr;
    // Keeps the first match in walk order; the walk itself visits every node.
    WalkTree(*tree.Root(), [&](const TVirtualNode& node, int) {
        if (found == nullptr && !node.IsFolder() && node.Caption == name) {
            found = &node;
        }
    });
    return found;
}

TEST(DirectoryTree, FixtureStationsLandInTheFoldersOfTheRules) {
    TDirectoryBuildStats stats;
    const auto tree = BuildFrom(Fixture("stations.json"), &stats);
    const auto paths = PathsByName(*tree);
    using TPaths = std::set<std::string>;
    const std::pair<std::string, TPaths> cases[] = {
        // A city by its coordinates; genres from tags ("smooth" is lounge); the language field.
        {"Spree Jazz",
         {"Countries/Germany/Berlin", "Genres/Chillout & Lounge", "Genres/Jazz",
          "Languages/German"}},
        // The US always has regions; a decade from a tag.
        {"Buckeye Rock",
         {"Countries/United States/Ohio/Columbus", "Genres/Rock", "Decades/1980s",
          "Languages/English"}},
        // A state without a city sits in the state folder, named as the built-in one.
        {"Golden State Talk",
         {"Countries/United States/State of California", "Genres/News", "Genres/Talk",
          "Languages/English"}},
        // A local city name in the station's name; a decade from "80er"; a language alias.
        {"Radio Wien 80er", {"Countries/Austria/Vienna", "Decades/1980s", "Languages/German"}},
        // Misfiled countries move to International; Afghanistan keeps stations that name it.
        {"Polar Station", {"Countries/International"}},
        {"Radio Kabul", {"Countries/Afghanistan", "Languages/Pashto"}},
        {"Best Hits Mix", {"Countries/International", "Genres/Pop"}},
        // Repeated address: the first country in code order wins (DE before FR).
        {"Doppel Zwei", {"Countries/Germany/Other stations"}},
        {"Far Outpost", {"Countries/Germany/Other stations"}},
        // City-states list their stations in the country folder.
        {"Lion City FM",
         {"Countries/Singapore", "Genres/Pop", "Languages/Chinese", "Languages/English"}},
        {"Persian Voice", {"Countries/International", "Languages/Persian"}},
        // An unknown language with a single station gets no folder.
        {"Klingon Nights", {"Countries/United Kingdom"}},
        {"Rock\xC2\xA6Pop & More", {"Countries/United Kingdom"}},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const auto it = paths.find(name);
        ASSERT_NE(it, paths.end());
        EXPECT_EQ(it->second, expected);
    }
    // None of these names may appear as a station anywhere in the tree.
    for (const char* dropped :
         {"Doppel Eins", "Dead Air", "Old Protocol", "Blank In Address", "test", "  test "}) {
        EXPECT_FALSE(paths.contains(dropped)) << dropped;
    }
    // Of the 20 stations read, 1 + 2 + 1 + 1 are dropped, which leaves 15.
    EXPECT_EQ(stats.Read, 20U);
    EXPECT_EQ(stats.NotWorking, 1U);
    EXPECT_EQ(stats.BadUrl, 2U);
    EXPECT_EQ(stats.BadName, 1U);
    EXPECT_EQ(stats.Duplicates, 1U);
    EXPECT_EQ(stats.Stations, 15U);
    EXPECT_EQ(stats.NewestChange, "2026-11-21T08:00:00Z");

    // What each station carries besides its place.
    const TVirtualNode* spree = FindStation(*tree, "Spree Jazz");
    ASSERT_NE(spree, nullptr);
    // The genres come first, then the city and country.
    EXPECT_EQ(spree->Description, "Chillout & Lounge, Jazz - Berlin, Germany");
    EXPECT_EQ(spree->ThumbNail, "https://spree.example.de/logo.png");
    ASSERT_TRUE(spree->Details);
    EXPECT_EQ(spree->Details->Uuid, "50000000-0000-4000-8000-000000000001");
    EXPECT_EQ(spree->Details->Codec, "AAC+");
    EXPECT_EQ(spree->Details->Bitrate, 64);
    EXPECT_TRUE(spree->Details->HasPosition);
    EXPECT_NEAR(spree->Details->Latitude, 52.51, 1e-4);
    const TVirtualNode* outpost = FindStation(*tree, "Far Outpost");
    ASSERT_NE(outpost, nullptr);
    EXPECT_TRUE(outpost->Details->HasPosition); // the map places it without a city
    const TVirtualNode* fm = FindStation(*tree, "Radio X 94,3 FM");
    ASSERT_NE(fm, nullptr);
    // "94,3" in the name gives 94 300 000 Hz.
    EXPECT_EQ(fm->Frequency, 94'300'000);
    // A 10 kB name is cut at a word boundary.
    const auto longName = std::find_if(paths.begin(), paths.end(), [](const auto& entry) {
        return entry.first.starts_with("Long Name");
    });
    ASSERT_NE(longName, paths.end());
    EXPECT_TRUE(longName->first.ends_with("Name\xE2\x80\xA6")) << longName->first;
    // The +3 leaves room for the three bytes appended after the cut.
    EXPECT_LE(longName->first.size(), kMaxStationNameChars + 3);
}

TEST(DirectoryTree, DatabaseBytesLoadBackAsTheSameTreeWithDetails) {
    const std::string reply = Fixture("stations.json");
    const auto tree = BuildFrom(reply);
    // A second builder fed the same reply gives the byte form directly, to compare with the first
    // tree saved back to bytes.
    TDirectoryTreeBuilder builder;
    (void)ReadDirectoryReply(reply, [&](TDirectoryStation& station) {
        (void)builder.Add(station);
        return true;
    });
    const std::vector<std::uint8_t> bytes = builder.BuildBytes();
    TVirtualTree loaded("x");
    ASSERT_EQ(loaded.LoadFromStream(bytes), TLoadStatus::lsComplete);
    EXPECT_EQ(loaded.SaveToBytes(), tree->SaveToBytes());
    const TVirtualNode* spree = FindStation(loaded, "Spree Jazz");
    ASSERT_NE(spree, nullptr);
    ASSERT_TRUE(spree->Details);
    EXPECT_EQ(spree->Details->Codec, "AAC+");
    // The repeats of one station share one details record.
    int shared = 0;
    WalkTree(*loaded.Root(), [&](const TVirtualNode& node, int) {
        shared += node.Details == spree->Details ? 1 : 0;
    });
    // Spree Jazz sits in four folders (city, two genres, language), so four nodes share its
    // record.
    EXPECT_EQ(shared, 4);

    // A damaged details block makes the file damaged, not half-read.
    for (const std::size_t cut : {std::size_t{3}, std::size_t{9}, std::size_t{40}}) {
        const std::vector<std::uint8_t> truncated(bytes.begin(),
                                                  bytes.end() - static_cast<long>(cut));
        TVirtualTree damaged("x");
        EXPECT_EQ(damaged.LoadFromStream(truncated), TLoadStatus::lsTruncated) << cut;
    }
    std::vector<std::uint8_t> badReference = bytes;
    // The last pair's table index points past the table.
    badReference[badReference.size() - 1] = 0x7F;
    TVirtualTree damaged("x");
    EXPECT_EQ(damaged.LoadFromStream(badReference), TLoadStatus::lsBadCount);
}

TEST(DirectoryTree, NamesAddressesAndFrequencies) {
    const std::pair<std::string, std::string> names[] = {
        {"  Radio\t\tOne  ", "Radio One"},
        {"A|B Radio", "A\xC2\xA6"
                      "B Radio"},
        {"Caf\xE9 Radio", "Caf\xC3\xA9 Radio"}, // Windows-1252
        {"Rock &amp; Roll &#8211; Live", "Rock & Roll \xE2\x80\x93 Live"},
        {"test", ""},
        {"Stream", ""},
        {"hhhh", ""},
        {"asdfgh", ""},
        {"http://radio.example.com", ""},
        {"7", ""},
        {"\xE2\x80\x8B", ""},
    };
    for (const auto& [raw, clean] : names) {
        EXPECT_EQ(CleanStationName(raw), clean) << raw;
    }
    // An embedded NUL is removed rather than taken as the end of the name.
    EXPECT_EQ(CleanStationName(std::string("Rock\0Pop", 8)), "RockPop");
    // A long name of one repeated letter is junk however it would be cut.
    EXPECT_EQ(CleanStationName(std::string(10240, 'w')), "");

    const std::pair<const char*, bool> urls[] = {
        {"http://a.example.com/s", true},
        {"HTTPS://a.example.com/s", true},
        {"ftp://a.example.com/s", false},
        {"http://a.example.com/a b", false},
        {"http://a.example.com/http://b/http://c", false},
        {"http:///path", false},
    };
    for (const auto& [url, usable] : urls) {
        EXPECT_EQ(IsUsableStreamUrl(url), usable) << url;
    }
    // A 300-character path makes the address too long to use.
    EXPECT_FALSE(IsUsableStreamUrl("http://a.example.com/" + std::string(300, 'x')));
    // The key drops the scheme and trailing slash and lower-cases only the host. Two spellings of
    // one stream therefore compare equal, while path case still counts.
    EXPECT_EQ(StreamUrlKey("https://Stream.Example.COM/a/"), "stream.example.com/a");
    EXPECT_EQ(StreamUrlKey("http://stream.example.com/A"), "stream.example.com/A");

    // A frequency needs a decimal part and "FM" next to it; 94 without a decimal, 94.3 without FM,
    // and 120.5 all give 0.
    const std::pair<const char*, std::int32_t> frequencies[] = {{"Radio 94.3 FM", 94'300'000},
                                                                {"Radio 88,3 FM", 88'300'000},
                                                                {"FM 101.35", 101'350'000},
                                                                {"Radio 94 FM", 0},
                                                                {"Radio 94.3", 0},
                                                                {"Radio 120.5 FM", 0}};
    for (const auto& [name, hz] : frequencies) {
        EXPECT_EQ(FrequencyFromName(name), hz) << name;
    }
}

TEST(DirectoryReply, RefusesDamagedRepliesAndBoundsFields) {
    struct TCase {
        const char* Name;
        std::string Text;
        TReplyStatus Status;
    };
    const std::string whole = Fixture("stations.json");
    // A cut-off reply, even empty text, is truncated; bad JSON or non-JSON is malformed. A JSON
    // value that is not a list gives rsNotAList, and a list of non-objects is malformed. The
    // nesting bomb is 100000 levels deep and must be refused.
    const TCase cases[] = {
        {"whole", whole, TReplyStatus::rsComplete},
        {"empty list", "[]", TReplyStatus::rsComplete},
        {"truncated", whole.substr(0, whole.size() / 2), TReplyStatus::rsTruncated},
        {"empty", "", TReplyStatus::rsTruncated},
        {"damaged", R"([{"name":"a","lastcheckok":tru}])", TReplyStatus::rsMalformed},
        {"html", "<html>502 Bad Gateway</html>", TReplyStatus::rsMalformed},
        {"object", R"({"name":"a"})", TReplyStatus::rsNotAList},
        {"number", "42", TReplyStatus::rsNotAList},
        {"list of numbers", "[1,2]", TReplyStatus::rsMalformed},
        {"nesting bomb", "[{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}]",
         TReplyStatus::rsMalformed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::size_t seen = 0;
        const TReplyResult result =
            ReadDirectoryReply(c.Text, [&](TDirectoryStation&) { return ++seen > 0; });
        EXPECT_EQ(result.Status, c.Status) << result.Error;
    }

    // Fields as the directory sends them, also numbers as text and missing url_resolved.
    const std::string reply =
        R"([{"name":")" + std::string(10000, 'n') +
        R"(","url":"http://plain.example/s","bitrate":"128","lastcheckok":"1","geo_lat":"48.2",)"
        R"("geo_long":16.37,"tags":["not","text"],"extra":{"deep":[1,2,{"x":null}]}},)"
        R"({"name":"b","url":"http://plain/","url_resolved":"http://resolved/","geo_lat":95,"geo_long":0}])";
    std::vector<TDirectoryStation> stations;
    const TReplyResult result = ReadDirectoryReply(reply, [&](TDirectoryStation& station) {
        stations.push_back(station);
        return true;
    });
    ASSERT_EQ(result.Status, TReplyStatus::rsComplete) << result.Error;
    ASSERT_EQ(stations.size(), 2U);
    // The 10000-byte name is cut to kMaxDirectoryFieldBytes, and numbers sent as text are read as
    // numbers. Non-string tags are ignored, and url is used when url_resolved is missing.
    EXPECT_EQ(stations[0].Name.size(), kMaxDirectoryFieldBytes);
    EXPECT_EQ(stations[0].Url, "http://plain.example/s");
    EXPECT_EQ(stations[0].Bitrate, 128);
    EXPECT_TRUE(stations[0].LastCheckOk);
    EXPECT_TRUE(stations[0].HasPosition);
    EXPECT_TRUE(stations[0].Tags.empty());
    EXPECT_EQ(stations[1].Url, "http://resolved/");
    EXPECT_FALSE(stations[1].LastCheckOk);
    EXPECT_FALSE(stations[1].HasPosition); // latitude out of range

    // The file reader gives the same stations as the text reader.
    const auto file = std::filesystem::temp_directory_path() /
                      ("tunelark-reply-" + std::to_string(::getpid()) + ".json");
    std::ofstream(file, std::ios::binary) << whole;
    std::size_t fromText = 0;
    std::size_t fromFile = 0;
    (void)ReadDirectoryReply(whole, [&](TDirectoryStation&) { return ++fromText > 0; });
    EXPECT_EQ(
        ReadDirectoryReplyFile(file, [&](TDirectoryStation&) { return ++fromFile > 0; }).Status,
        TReplyStatus::rsComplete);
    EXPECT_EQ(fromFile, fromText);
    // The file is gone, so reading it again reports rsUnreadable.
    std::filesystem::remove(file);
    EXPECT_EQ(ReadDirectoryReplyFile(file, [](TDirectoryStation&) { return true; }).Status,
              TReplyStatus::rsUnreadable);
}

TEST(DirectoryTree, LargeFoldersAreSplitAlphabetically) {
    TDirectoryTreeBuilder builder;
    // Adds 4000 stations in one country, with first letters cycling A to Z; they are spread over
    // four letter-range groups.
    for (int i = 0; i < 4000; ++i) {
        TDirectoryStation station;
        station.Name =
            std::string(1, static_cast<char>('A' + i % 26)) + "Station " + std::to_string(i);
        station.Url = "http://s" + std::to_string(i) + ".example/";
        station.CountryCode = "NL";
        station.LastCheckOk = true;
        (void)builder.Add(station);
    }
    const auto tree = builder.Build();
    // Countries is the root's first child and Netherlands its first child, since only NL stations
    // were added.
    const TVirtualNode& countries = *tree->Root()->ChildNodes.front();
    const TVirtualNode& netherlands = *countries.ChildNodes.front();
    EXPECT_EQ(netherlands.Caption, "Netherlands");
    ASSERT_EQ(netherlands.ChildNodes.size(), 4U);
    EXPECT_EQ(netherlands.ChildNodes.front()->Caption, "A–G");
    std::size_t total = 0;
    for (const auto& group : netherlands.ChildNodes) {
        // Each group stays within kSplitFolderEntries, and together the groups hold every station.
        EXPECT_LE(group->ChildNodes.size(), kSplitFolderEntries);
        total += group->ChildNodes.size();
    }
    EXPECT_EQ(total, 4000U);
}

} // namespace
