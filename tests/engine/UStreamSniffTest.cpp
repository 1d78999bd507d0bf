#include "engine/UStreamSniff.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct TPlaylistCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Entries;
};

class StreamSniffPlaylist : public testing::TestWithParam<TPlaylistCase> {};

TEST_P(StreamSniffPlaylist, KeepsAbsoluteStreamAddressesInOrder) {
    EXPECT_EQ(ParsePlaylist(GetParam().Text), GetParam().Entries);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamSniffPlaylist,
    testing::Values(TPlaylistCase{"M3u",
                                  "#EXTM3U\n#EXTINF:-1,Station\nhttp://a.example/live\r\n"
                                  "  HTTPS://b.example/x  \n",
                                  {"http://a.example/live", "HTTPS://b.example/x"}},
                    TPlaylistCase{"Pls",
                                  "[playlist]\nNumberOfEntries=2\nFile1=http://a.example:8000/\n"
                                  "Title1=One\nfile2 = mms://b.example/s\nLength1=-1\n",
                                  {"http://a.example:8000/", "mms://b.example/s"}},
                    TPlaylistCase{"M3uWithBom",
                                  "\xEF\xBB\xBFhttp://a.example/first\nhttp://a.example/second\n",
                                  {"http://a.example/first", "http://a.example/second"}},
                    TPlaylistCase{"PlsWithBom",
                                  "\xEF\xBB\xBF[playlist]\nFile1=rtsp://a.example/s\n",
                                  {"rtsp://a.example/s"}},
                    TPlaylistCase{"RelativeAndOtherSchemesDropped",
                                  "stream.mp3\n../live.aac\n/abs/path.mp3\nftp://a.example/x\n"
                                  "file:///tmp/a.mp3\nFile1=relative.mp3\nmmsh://ok.example/s\n",
                                  {"mmsh://ok.example/s"}},
                    TPlaylistCase{"Asx",
                                  "<ASX version=\"3.0\"><Entry><Ref HREF=\"http://a.example/wm\"/>"
                                  "<ref href=\"relative.asf\"/><ref href=\" mms://b.example/x \"/>"
                                  "</Entry></ASX>",
                                  {"http://a.example/wm", "mms://b.example/x"}},
                    TPlaylistCase{"AsxWithUnclosedQuote", "<asx><ref href=\"http://a.example/", {}},
                    TPlaylistCase{"Empty", "", {}},
                    TPlaylistCase{
                        "Garbage", std::string("\xFF\xFB\x90\x00\x01garbage\0http", 17), {}},
                    TPlaylistCase{"FileLineWithoutEquals", "File1 http://a.example/\n", {}}),
    [](const testing::TestParamInfo<TPlaylistCase>& row) { return row.param.Name; });

struct TSniffCase {
    const char* Name;
    std::string Mime;
    std::string Url;
    std::string Head;
    bool Playlist;
    bool Hls;
};

class StreamSniffKind : public testing::TestWithParam<TSniffCase> {};

TEST_P(StreamSniffKind, TellsPlaylistsAndHlsFromAudio) {
    const TSniffCase& c = GetParam();
    EXPECT_EQ(LooksLikePlaylist(c.Mime, c.Url, Bytes(c.Head)), c.Playlist);
    EXPECT_EQ(LooksLikeHls(c.Mime, c.Url, Bytes(c.Head)), c.Hls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamSniffKind,
    testing::Values(
        TSniffCase{"Mp3Stream", "audio/mpeg", "http://a/live", "\xFF\xFB\x90\x64", false, false},
        TSniffCase{"PlsByMime", "audio/x-scpls", "http://a/listen", "", true, false},
        TSniffCase{"M3uByMimeUpperCase", "Audio/X-MPEGURL", "http://a/l", "http://b/\n", true,
                   false},
        TSniffCase{"AsxByMime", "video/x-ms-asf; x-ms-asx", "http://a/l", "", true, false},
        TSniffCase{"PlsByExtension", "text/plain", "http://a/radio.PLS?sid=1#x", "", true, false},
        TSniffCase{"ExtensionInQueryIgnored", "audio/mpeg", "http://a/live?f=list.m3u", "\xFF\xFB",
                   false, false},
        TSniffCase{"PlsByContent", "", "http://a/x", "[Playlist]\nFile1=http://b/\n", true, false},
        TSniffCase{"M3uByContentWithBom", "", "http://a/x", "\xEF\xBB\xBF#EXTM3U\nhttp://b/\n",
                   true, false},
        TSniffCase{"BareAddressByContent", "", "http://a/x", "HTTPS://b/stream\n", true, false},
        TSniffCase{"HlsByExtension", "", "http://a/master.m3u8?token=1", "", false, true},
        TSniffCase{"HlsByMimeAndTags", "application/vnd.apple.mpegurl", "http://a/live",
                   "#EXTM3U\n#EXT-X-VERSION:3\n", false, true},
        TSniffCase{"HlsByContentAlone", "", "http://a/live",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg1.aac\n", false, true},
        TSniffCase{"PlainM3uWithoutHlsTags", "audio/mpegurl", "http://a/live",
                   "#EXTM3U\n#EXTINF:-1,x\nhttp://b/\n", true, false},
        TSniffCase{"Empty", "", "", "", false, false}),
    [](const testing::TestParamInfo<TSniffCase>& row) { return row.param.Name; });

TEST(StreamSniff, FormatForMimeNamesTheDemuxer) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"audio/mpeg", "mp3"},
        {"AUDIO/MP3", "mp3"},
        {"audio/aac", "aac"},
        {"audio/aacp", "aac"},
        {"audio/x-aac", "aac"},
        {"application/ogg", "ogg"},
        {"audio/ogg; codecs=opus", "ogg"},
        {"audio/opus", "ogg"},
        {"audio/flac", "flac"},
        {"text/html", ""},
        {"", ""},
    };
    for (const auto& [mime, format] : cases) {
        SCOPED_TRACE(mime);
        EXPECT_EQ(FormatForMime(mime), format);
    }
}

} // namespace
