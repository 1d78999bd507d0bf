#pragma once

#include <string>
#include <string_view>

// Small text helpers shared by the parsers. ASCII rules only: keys, schemes and file
// extensions are ASCII; station names are compared elsewhere.

[[nodiscard]] constexpr char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string LowerText(std::string_view text);
[[nodiscard]] bool EqualsNoCase(std::string_view a, std::string_view b);
[[nodiscard]] bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Lower-cases UTF-8 text for case-insensitive matching: ASCII, Latin-1, Latin Extended-A and
// Additional, Greek, Cyrillic and Armenian capitals become small letters; anything else
// (including bytes that are not valid UTF-8) is kept as it is.
[[nodiscard]] std::string FoldCase(std::string_view text);
// Blank, tab, CR, LF, form feed, vertical tab.
[[nodiscard]] constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
// text without leading and trailing blanks.
[[nodiscard]] std::string_view TrimBlanks(std::string_view text);
