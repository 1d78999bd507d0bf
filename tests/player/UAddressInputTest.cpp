#include "player/UAddressInput.h"

#include <gtest/gtest.h>

#include "core/UUrl.h"

namespace {

TEST(AddressInput, TextBecomesTheAddressItStandsFor) {
    const struct {
        const char* Text;
        const char* Address;
    } cases[] = {
        {"  https://radio.example/live \n", "https://radio.example/live"},
        {"radio.example:8000/stream", "http://radio.example:8000/stream"},
        {"file:///home/u/My%20List.pls", "/home/u/My List.pls"},
        {"/home/u/song.mp3", "/home/u/song.mp3"},
        {"DAB:3", "DAB:3"},
        {"rtsp://media.example/a", "rtsp://media.example/a"},
        {"", ""},
        {"just words here", ""},
        {"relative/path.mp3", ""},
        {"nodot", ""},
        {"http://a.example/\nhttp://b.example/", ""},
        {"file://otherhost/x.mp3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(AddressFromText(c.Text), c.Address);
    }
    EXPECT_EQ(AddressFromText("http://x.example/" + std::string(kMaxAddressBytes, 'a')), "");
}

TEST(AddressInput, TheClipboardOffersOnlyWholeAddresses) {
    EXPECT_EQ(ClipboardAddress(" http://radio.example/live "), "http://radio.example/live");
    EXPECT_EQ(ClipboardAddress("radio.example"), "");
    EXPECT_EQ(ClipboardAddress("Listen at http://radio.example/live"), "");
}

TEST(AddressInput, ADropPlaysTheFirstUsableLineOfTheUriListElseOfTheText) {
    EXPECT_EQ(
        DroppedAddress("# from the file manager\r\nfile:///tmp/a%20b.m3u\r\nfile:///tmp/c.mp3",
                       "/tmp/a b.m3u"),
        "/tmp/a b.m3u");
    EXPECT_EQ(DroppedAddress({}, "not an address\nhttps://radio.example/x"),
              "https://radio.example/x");
    EXPECT_EQ(DroppedAddress("#only a comment", "plain words"), "");
    // A flood of lines is not read to its end.
    std::string flood;
    for (int i = 0; i < 10000; ++i) {
        flood += "junk\n";
    }
    EXPECT_EQ(DroppedAddress(flood + "http://late.example/", {}), "");
}

} // namespace
