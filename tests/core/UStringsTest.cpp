#include "core/UStrings.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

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

TEST(Strings, LinesEndAtCrLfCrOrLf) {
    const auto split = [](std::string_view text) {
        std::vector<std::string> lines;
        for (const std::string_view line : TLines(text)) {
            lines.emplace_back(line);
        }
        return lines;
    };
    using TList = std::vector<std::string>;
    EXPECT_EQ(split(""), TList{});
    EXPECT_EQ(split("\xEF\xBB\xBF"), TList{});
    EXPECT_EQ(split("a"), TList{"a"});
    EXPECT_EQ(split("a\n"), TList{"a"});
    EXPECT_EQ(split("\xEF\xBB\xBF a \r\nb\rc\n\nd\r\r\n"), (TList{" a ", "b", "c", "", "d", ""}));
    EXPECT_EQ(split("\n"), TList{""});
}

} // namespace
