#include "core/UStrings.h"

#include <gtest/gtest.h>

namespace {

struct TFoldCase {
    const char* Text;
    const char* Folded;
};

TEST(Strings, FoldCaseLowersLettersOfTheCommonScriptsAndKeepsEverythingElse) {
    const TFoldCase cases[] = {
        {"Radio ONE 104.5", "radio one 104.5"},
        {"ÄÖÜ Ça Ñ", "äöü ça ñ"},
        {"ŁÓDŹ Ÿ", "łódź ÿ"},
        {"МОСКВА ЁЛКА", "москва ёлка"},
        {"ΑΘΗΝΑ Ά", "αθηνα ά"},
        {"ĐẶNG", "đặng"},
        {"日本 ラジオ", "日本 ラジオ"},
        {"\xFF\xC3 broken \xE2\x82", "\xFF\xC3 broken \xE2\x82"},
        {"\xF0\x9F\x8E\xB5 Music", "\xF0\x9F\x8E\xB5 music"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(FoldCase(row.Text), row.Folded);
    }
}

TEST(Strings, AsciiHelpers) {
    EXPECT_TRUE(TrimBlanks(" \t x \r\n") == "x");
    EXPECT_TRUE(StartsWithNoCase("HTTP://host", "http:"));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
}

} // namespace
