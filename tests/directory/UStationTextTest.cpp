#include "directory/UStationText.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(StationText, MediaTypeCases) {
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
}

TEST(StationText, SplitStreamTitleCases) {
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
        {"no closing \"';\", NUL padding", std::string_view("StreamTitle='A - Song; Live'\0\0", 30),
         false, "A", "Song; Live"},
        {"quotes and \"';\" inside", "StreamTitle='Rock';n';Roll - It's';StreamUrl='x';", false,
         "Rock';n';Roll", "It's"},
        {"key only inside another value", "StreamUrl='StreamTitle=X - Y';", false, "", ""},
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

TEST(StationText, FmFrequenciesAndSearch) {
    EXPECT_FALSE(IsFMFrequency(85'999'999));
    EXPECT_TRUE(IsFMFrequency(86'000'000));
    EXPECT_TRUE(IsFMFrequency(0));
    EXPECT_TRUE(IsFMFrequency(108'000'000));
    EXPECT_FALSE(IsFMFrequency(108'000'001));
    EXPECT_FALSE(IsFMFrequency(-1));
    EXPECT_TRUE(ContainsText("ROCK", "Classic Rock", false));
    EXPECT_FALSE(ContainsText("ROCK", "Classic Rock", true));
    EXPECT_TRUE(ContainsText("москва", "Радио МОСКВА FM", false));
    EXPECT_TRUE(ContainsText("zürich", "Radio ZÜRICH", false));
    EXPECT_FALSE(ContainsText("москва", "Радио МОСКВА FM", true));
}

} // namespace
