#include "core/UUrl.h"
#include "core/UText.h"
#include "directory/UStationText.h"

#include <array>
#include <gtest/gtest.h>

namespace {

struct TSplitCase {
    const char* Name;
    std::string_view Url;
    std::string BasePath;
    // Protocol, User, Path, Port, Host, Password
    std::array<std::string, 6> Expected;
};

TEST(UrlHelpers, SplitUrlCases) {
    const TSplitCase cases[] = {
        {"all seven parts",
         "http://user:pass@host.example:8000/dir/s.pls?x=1&y=2",
         "",
         {"http", "user", "/dir/s.pls?x=1&y=2", "8000", "host.example", "pass"}},
        {"bare host and port",
         "host.example:8000/live",
         "",
         {"", "", "/live", "8000", "host.example", ""}},
        {"parent of the base", "../b.pls", "/a/c/d.pls", {"", "", "/a/b.pls", "", "", ""}},
        {"two parents", "../../b.pls", "/a/c/d/e.pls", {"", "", "/a/b.pls", "", "", ""}},
        {"parents beyond the root", "../../../b", "/a/e", {"", "", "/b", "", "", ""}},
        {"same folder", "./b.pls", "/a/c/d.pls", {"", "", "/a/c/b.pls", "", "", ""}},
        {"same folder, base without slash", "./b", "file", {"", "", "/b", "", "", ""}},
        {"empty", "", "/kept", {"", "", "", "", "", ""}},
        {"scheme in any case", "HTTPS://Host/P", "", {"https", "", "/P", "", "Host", ""}},
        {"query without path", "http://host?x=1", "", {"http", "", "?x=1", "", "host", ""}},
        {"no path", "http://host:81", "", {"http", "", "", "81", "host", ""}},
        {"user without password", "rtsp://me@host/a", "", {"rtsp", "me", "/a", "", "host", ""}},
        {"colon only in credentials", "http://u:p@host/", "", {"http", "u", "/", "", "host", "p"}},
        {"absolute path", "/path/x.m3u", "", {"http", "", "/path/x.m3u", "", "", ""}},
        {"scheme-relative", "//host:90/p", "", {"http", "", "/p", "90", "host", ""}},
        {"http colon path", "http:/abc/d", "", {"http", "", "/abc/d", "", "", ""}},
        {"mailto",
         "MAILTO:someone@example.org",
         "",
         {"mailto", "someone", "", "", "example.org", ""}},
        {"bad scheme character", "ht tp://host/x", "", {"", "", "//host/x", "", "ht tp", ""}},
        {"IPv6 literal with port",
         "http://[::1]:8000/s",
         "",
         {"http", "", "/s", "8000", "[::1]", ""}},
        {"IPv6 literal", "http://[::1]/s", "", {"http", "", "/s", "", "[::1]", ""}},
    };
    for (const TSplitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string protocol = "x", user = "x", port = "x", host = "x", password = "x";
        std::string path = c.BasePath;
        SplitUrl(c.Url, protocol, user, path, port, host, password);
        EXPECT_EQ((std::array<std::string, 6>{protocol, user, path, port, host, password}),
                  c.Expected);
    }
}

TEST(UrlHelpers, MediaTypeCases) {
    struct TCase {
        std::string_view Url;
        std::string_view ContentType;
        TItemType Expected;
    };
    const TCase cases[] = {
        {"http://h/live/index.m3u8?token=1", "", TItemType::itVideo},
        {"http://h/LOGO.PNG", "", TItemType::itPicture},
        {"http://h/stream", "", TItemType::itRadio},
        {"http://h:8000", "", TItemType::itRadio},
        {"http://h/a.jpeg", "", TItemType::itPicture},
        {"http://h/a.mkv", "", TItemType::itVideo},
        {"http://h/list.pls?id=3", "", TItemType::itRadio},
        {"http://h/a.mp3", "", TItemType::itRadio},
        {"http://www.ustvnow.com/x", "", TItemType::itVideo},
        {"http://h/a.png", "Video/MP4", TItemType::itVideo},
        {"http://h/a.png", "audio/mpeg", TItemType::itRadio},
        {"http://h/a.mp4", "image/jpeg", TItemType::itPicture},
        {"http://h/a.mp4", "text/html", TItemType::itRadio},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Url) + " " + std::string(c.ContentType));
        EXPECT_EQ(MediaType(c.Url, c.ContentType), c.Expected);
    }
    EXPECT_EQ(UrlExtension("http://h/list.pls?x=1"), ".pls?x=1");
    EXPECT_EQ(UrlExtension("http://h.example:8000"), "");
    EXPECT_EQ(UrlExtension("c:\\a.b\\c"), "");
}

TEST(UrlHelpers, SplitStreamTitleCases) {
    struct TCase {
        const char* Name;
        std::string_view Text;
        bool Bare;
        std::string Artist;
        std::string Title;
    };
    const TCase cases[] = {
        {"raw metadata", "StreamTitle='AC/DC - Back in Black';StreamUrl='';", false, "AC/DC",
         "Back in Black"},
        {"no separator", "StreamTitle='Just News';", false, "", ""},
        {"no StreamTitle", "StreamUrl='x';", false, "", ""},
        {"semicolon inside the title", "StreamTitle='A;B - C; D';StreamUrl='';", false, "A;B",
         "C; D"},
        {"unterminated value", "StreamTitle='X - Y", false, "X", "Y"},
        {"bare, artist trimmed", "  Artist  - Title ", true, "Artist", "Title "},
        {"text= form", "Artist - Song text=\"Real Title\" more", true, "Artist", "Real Title"},
        {"text= without closing quote", "Artist - Song text=\"Real", true, "Artist", ""},
        {"empty", "", true, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string artist = "x", title = "x";
        SplitStreamTitle(c.Text, artist, title, c.Bare);
        EXPECT_EQ(artist, c.Artist);
        EXPECT_EQ(title, c.Title);
    }
}

TEST(UrlHelpers, SmallPredicates) {
    EXPECT_FALSE(IsFMFrequency(85'999'999));
    EXPECT_TRUE(IsFMFrequency(86'000'000));
    EXPECT_TRUE(IsFMFrequency(0));
    EXPECT_TRUE(IsFMFrequency(108'000'000));
    EXPECT_FALSE(IsFMFrequency(108'000'001));
    EXPECT_FALSE(IsFMFrequency(-1));

    EXPECT_TRUE(HasScheme("icy://x"));
    EXPECT_FALSE(HasScheme("http:/x"));
    EXPECT_EQ(LastPos("/", "a/b/c"), 4);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    EXPECT_TRUE(ContainsText("ROCK", "Classic Rock", false));
    EXPECT_FALSE(ContainsText("ROCK", "Classic Rock", true));

    EXPECT_EQ(UrlEncode("AC/DC & Back in Black?=ü~"),
              "AC%2FDC%20%26%20Back%20in%20Black%3F%3D%C3%BC~");
}

TEST(UrlHelpers, ReplyTextDecoding) {
    EXPECT_EQ(DecodeReplyText("Zuletzt geh\xC3\xB6rte"), "Zuletzt gehörte");
    EXPECT_EQ(DecodeReplyText("Zuletzt geh\xF6rte \x80 \x96"), "Zuletzt gehörte € –");
    EXPECT_EQ(DecodeReplyText("\x81"), "\xC2\x81");
    // Overlong, surrogate and truncated sequences are not UTF-8.
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
    EXPECT_FALSE(IsValidUtf8("\xE2\x82"));
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));
    EXPECT_TRUE(IsValidUtf8("历史记录 \xF0\x9F\x8E\xB5"));
}

} // namespace
