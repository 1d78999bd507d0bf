#include "core/UText.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, ReplyTextIsUtf8OrWindows1252) {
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

TEST(Text, AppendUtf8WritesOneToFourBytes) {
    std::string out;
    for (const char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F3B5'}) {
        AppendUtf8(out, c);
    }
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
    EXPECT_TRUE(IsValidUtf8(out));
}

} // namespace

TEST(Text, TitlesInUtf8Windows1251AndWindows1252AreToldApart) {
    struct TCase {
        std::string Bytes, Expected;
    };
    const TCase cases[] = {
        {"Кино - Группа крови", "Кино - Группа крови"},                   // UTF-8
        {"\xCA\xE8\xED\xEE - \xC3\xF0\xF3\xEF\xEF\xE0", "Кино - Группа"}, // 1251
        {"DJ Smash - \xCC\xEE\xFF", "DJ Smash - Моя"},                    // 1251, mixed
        {"\xA8\xEB\xEA\xE0 \xB8", "Ёлка ё"},                              // 1251 Ё/ё
        {"Caf\xE9 Z\xFCrich - Beyonc\xE9", "Café Zürich - Beyoncé"},      // 1252
        {"M\xF6tley Cr\xFC"
         "e \x96 Kickstart",
         "Mötley Crüe – Kickstart"}, // 1252
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(DecodeTitleText(c.Bytes), c.Expected) << c.Expected;
    }
}

TEST(Text, PrintableTextShowsControlCharactersAsEscapes) {
    struct TCase {
        std::string Text, Expected;
    };
    const TCase cases[] = {
        {"Radio Eins", "Radio Eins"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"\x1B]0;owned\x07"
         "Bravo",
         "\\x1B]0;owned\\x07Bravo"}, // title change
        {"\x1B[2J", "\\x1B[2J"},     // clear screen
        {"a\rb\nc\x7F", "a\\x0Db\\x0Ac\\x7F"},
        {"\xC2\x9B"
         "31m",
         "\\u009B31m"}, // C1 CSI
        {"back\\slash", "back\\\\slash"},
        {"\xFF\xC3", "\\xFF\\xC3"}, // not UTF-8, cut short
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::string shown = PrintableText(c.Text);
        EXPECT_EQ(shown, c.Expected);
        for (const char ch : shown) {
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F);
        }
    }
}
