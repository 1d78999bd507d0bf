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
