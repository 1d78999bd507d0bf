/*
 * Tests the playlist reader. Shared cases from the support header run as one parameterized suite.
 * Further tests cover how the format is chosen from the content (a name or MIME type only breaks
 * ties), when local file entries are kept, and the bounds on entry count, text size, entry numbers
 * and total entry bytes. The last test covers the EXTINF title parser.
 */
#include "core/UPlaylist.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "support/UPlaylistCases.h"

namespace {

class PlaylistTable : public testing::TestWithParam<TPlaylistCase> {};

TEST_P(PlaylistTable, ReadsTheEntries) {
    const TPlaylistCase& c = GetParam();
    // BaseUrl is what relative entries are resolved against.
    EXPECT_EQ(ReadPlaylist(c.Text, {.BaseUrl = c.BaseUrl}), c.Expected);
}

// gtest turns each case's Name into the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlaylistTable, testing::ValuesIn(PlaylistCases()),
                         [](const testing::TestParamInfo<TPlaylistCase>& row) {
                             return std::string(row.param.Name);
                         });

TEST(Playlist, FormatComesFromTheContentAndTheNameOnlyBreaksTies) {
    // A PLS text under an .m3u name, an M3U text under a .pls name: the content decides.
    EXPECT_EQ(ReadPlaylistUrls("[playlist]\nFile1=http://a/1\n", {.Name = "x.m3u"}),
              std::vector<std::string>{"http://a/1"});
    EXPECT_EQ(ReadPlaylistUrls("#EXTM3U\nhttp://a/1\n", {.Name = "x.pls"}),
              std::vector<std::string>{"http://a/1"});
    // Without a marker, PLS keys make a PLS text, and so does a hint.
    EXPECT_EQ(ReadPlaylistUrls("NumberOfEntries=1\nFILE1=http://a/1\n"),
              std::vector<std::string>{"http://a/1"});
    // Without a marker in the text, the MIME hint picks the format.
    EXPECT_EQ(ReadPlaylistUrls("<entry><ref href=\"http://a/1\"/></entry>",
                               {.Mime = "video/x-ms-asf; x-ms-asx"}),
              std::vector<std::string>{"http://a/1"});

    // Leading bytes and blanks before the marker, and the case of the section name, do not stop
    // detection.
    EXPECT_EQ(SniffPlaylistFormat("\xEF\xBB\xBF  [Playlist]\n"), TPlaylistFormat::pfPls);
    EXPECT_EQ(SniffPlaylistFormat("#EXTM3U\n#EXTINF:-1,x\nhttp://b/\n"), TPlaylistFormat::pfM3U);
    // An EXT-X- tag makes the text HLS even after #EXTM3U, while #EXTM3U with only EXTINF lines
    // stays plain M3U.
    EXPECT_EQ(SniffPlaylistFormat("#EXTM3U\r\n#EXT-X-VERSION:3\r\n"), TPlaylistFormat::pfHls);
    EXPECT_EQ(SniffPlaylistFormat("#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n"),
              TPlaylistFormat::pfHls);
    // A bare address counts as M3U, whatever the case of its scheme.
    EXPECT_EQ(SniffPlaylistFormat("HTTPS://b/stream\n"), TPlaylistFormat::pfM3U);
    // An XML prolog and comments are skipped before the root element decides.
    EXPECT_EQ(SniffPlaylistFormat("<?xml version=\"1.0\"?><!-- x --><ASX>"),
              TPlaylistFormat::pfAsx);
    EXPECT_EQ(SniffPlaylistFormat("<playlist xmlns=\"http://xspf.org/ns/0/\">"),
              TPlaylistFormat::pfXspf);
    EXPECT_EQ(SniffPlaylistFormat("<html><body>"), TPlaylistFormat::pfNone);
    EXPECT_EQ(SniffPlaylistFormat("\xFF\xFB\x90\x64"), TPlaylistFormat::pfNone);
    EXPECT_EQ(SniffPlaylistFormat(""), TPlaylistFormat::pfNone);
}

TEST(Playlist, LocalEntriesOnlyWhenAsked) {
    const std::string text = "file:///music/a.mp3\n/music/b.mp3\nC:\\music\\c.mp3\n"
                             "\\\\server\\share\\d.mp3\nrelative.mp3\nhttp://a/e\n";
    // By default only network addresses survive. Even with LocalEntries set, the bare relative
    // name is dropped, since there is no base address here.
    EXPECT_EQ(ReadPlaylistUrls(text), std::vector<std::string>{"http://a/e"});
    EXPECT_EQ(ReadPlaylistUrls(text, {.LocalEntries = true}),
              (std::vector<std::string>{"file:///music/a.mp3", "/music/b.mp3", "C:\\music\\c.mp3",
                                        "\\\\server\\share\\d.mp3", "http://a/e"}));
}

TEST(Playlist, HostileInputIsBounded) {
    std::string many = "#EXTM3U\n";
    // Ten lines past the cap, the first kMaxPlaylistEntries are kept in order and the rest are
    // dropped.
    for (std::size_t i = 0; i < kMaxPlaylistEntries + 10; ++i) {
        many += "http://a/";
        many += std::to_string(i);
        many += '\n';
    }
    const auto entries = ReadPlaylist(many);
    ASSERT_EQ(entries.size(), kMaxPlaylistEntries);
    EXPECT_EQ(entries.back().Url, "http://a/" + std::to_string(kMaxPlaylistEntries - 1));

    std::string pls = "[playlist]\n";
    for (std::size_t i = 0; i < kMaxPlaylistEntries + 10; ++i) {
        // Entry numbers count down from 4000000000, which is above the range of a signed 32-bit
        // int. The expectation below requires the whole result to be empty, including File1.
        pls += "Title" + std::to_string(4000000000U - i) + "=x\n";
    }
    pls += "File1=http://a/1\n";
    EXPECT_TRUE(ReadPlaylist(pls).empty()) << "numbers past the cap are not stored";
    // A twenty-digit entry number exceeds any 64-bit integer and yields no entry.
    EXPECT_TRUE(ReadPlaylist("[playlist]\nFile99999999999999999999=http://a/1\n").empty());

    // One line of many megabytes, and a text past the size bound: read up to it, no more.
    std::string huge(kMaxPlaylistText + 100, 'x');
    huge.replace(0, 10, "http://a/\n");
    // The second address sits past kMaxPlaylistText, so it is never read. The long run of 'x'
    // after the first line is no address either.
    huge.replace(kMaxPlaylistText + 50, 10, "\nhttp://b/");
    EXPECT_EQ(ReadPlaylistUrls(huge), std::vector<std::string>{"http://a/"});

    // Relative entries each grow by the base address: the entries' bytes are bounded as well.
    const std::string base = "http://a/" + std::string(4000, 'p') + "/list.m3u";
    std::string relative;
    for (int i = 0; i < 20000; ++i) {
        relative += "a\n";
    }
    const auto grown = ReadPlaylist(relative, {.BaseUrl = base});
    std::size_t bytes = 0;
    for (const auto& entry : grown) {
        bytes += entry.Url.size() + entry.Title.size();
    }
    EXPECT_LE(bytes, kMaxPlaylistEntryBytes);
    EXPECT_GT(grown.size(), 1000U);
}

TEST(Playlist, ExtInfTitle) {
    EXPECT_EQ(ExtInfTitle("#EXTINF:-1,Plain"), "Plain");
    EXPECT_EQ(ExtInfTitle("#extinf:123 , Spaced "), "Spaced");
    // The title starts after the first comma outside quotes and is trimmed. The tag name is
    // matched without regard to case.
    EXPECT_EQ(ExtInfTitle("#EXTINF:-1 a=\"x,y\" b=\"z\",Name, with comma"), "Name, with comma");
    // With an unclosed quote, the text after the comma inside it is still taken as the title.
    EXPECT_EQ(ExtInfTitle("#EXTINF:-1 a=\"unclosed,Guess"), "Guess");
    EXPECT_EQ(ExtInfTitle("#EXTINF:-1"), "");
}

} // namespace
