/*
 * Checks the stream sniffers on a table of MIME type, address and first bytes, where each row
 * states whether the stream is a playlist, HLS or neither. The rows fix the precedence. MIME types
 * compare case-insensitively, and an extension counts only in the path, not in a query or
 * fragment. HLS tags in the bytes win over an .m3u name or MIME, while a plain list of addresses
 * under an .m3u8 name or the Apple MIME is a playlist. With no bytes, the .m3u8 extension or the
 * Apple MIME alone means HLS. FormatForMime is checked on its own.
 */
#include "engine/UStreamSniff.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Views the characters as bytes without copying; the view stays valid only while the string lives,
// here the row held by GetParam for the whole test.
std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One table row: the inputs given to both sniffers and the two expected answers. Name becomes the
// test's suffix, so it must be unique and use only letters, digits or underscores.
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
    // Both checks run on every row, so a row expecting a playlist also asserts it is not HLS, and
    // the reverse; no row expects both.
    EXPECT_EQ(LooksLikePlaylist(c.Mime, c.Url, Bytes(c.Head)), c.Playlist);
    EXPECT_EQ(LooksLikeHls(c.Mime, c.Url, Bytes(c.Head)), c.Hls);
}

// The last row shows that an empty MIME, address and byte string give neither answer.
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
        TSniffCase{"HlsByExtensionWithoutBytes", "", "http://a/master.m3u8?token=1", "", false,
                   true},
        TSniffCase{"HlsByAppleMimeWithoutBytes", "application/vnd.apple.mpegurl", "http://a/l", "",
                   false, true},
        TSniffCase{"PlainListUnderM3u8IsAPlaylist", "application/vnd.apple.mpegurl",
                   "http://a/radio.m3u8", "#EXTM3U\n#EXTINF:-1,x\nhttps://b/live\n", true, false},
        TSniffCase{"BareAddressUnderM3u8IsAPlaylist", "", "http://a/radio.m3u8",
                   "\xEF\xBB\xBFhttp://b/live\r\n", true, false},
        TSniffCase{"HlsUnderM3u", "audio/x-mpegurl", "http://a/radio.m3u",
                   "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\nlow/index.m3u8\n", false, true},
        TSniffCase{"XspfByContent", "text/xml", "http://a/x",
                   "<?xml version=\"1.0\"?>\n<playlist version=\"1\">", true, false},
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
    // The loop runs every case under one test name, so SCOPED_TRACE puts the MIME into any
    // failure. Parameters after ';' are ignored, several AAC variants share one name, and an
    // unknown or empty MIME gives an empty string.
    for (const auto& [mime, format] : cases) {
        SCOPED_TRACE(mime);
        EXPECT_EQ(FormatForMime(mime), format);
    }
}

} // namespace
