#pragma once

#include <cstddef>
#include <iterator>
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

// The value of key in an ICY metadata block ("StreamTitle='…';StreamUrl='…';", padded with NUL
// bytes); empty when the key is absent. A quoted value ends at the first "';" that is followed
// by the next key or by the end of the block, so "'", ";" and "';" inside a title survive; a
// block without that closing runs to its last quote (or its end). Keys match at the start of
// the block or after a ';', never inside another value's text.
[[nodiscard]] std::string_view IcyMetaValue(std::string_view block, std::string_view key);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// text without a leading UTF-8 byte order mark.
[[nodiscard]] constexpr std::string_view WithoutBom(std::string_view text) {
    return text.starts_with(kUtf8Bom) ? text.substr(kUtf8Bom.size()) : text;
}

// The lines of a text, as views into it: CR LF, a lone CR and LF each end a line, a leading
// UTF-8 byte order mark is skipped, and the last line needs no line end (so "" has no lines and
// "a\n" has one). Line ends are not part of the lines; blanks are kept.
//   for (const std::string_view line : TLines(text)) { … }
class TLines {
public:
    class TIterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        TIterator() = default;
        [[nodiscard]] std::string_view operator*() const { return FLine; }
        TIterator& operator++() {
            Advance();
            return *this;
        }
        TIterator operator++(int) {
            TIterator before = *this;
            Advance();
            return before;
        }
        [[nodiscard]] bool operator==(const TIterator& other) const {
            return FDone == other.FDone && (FDone || FRest.data() == other.FRest.data());
        }

    private:
        friend class TLines;
        explicit TIterator(std::string_view text) : FRest(text) { Advance(); }
        void Advance() {
            if (FRest.empty()) {
                FDone = true;
                FLine = {};
                return;
            }
            const std::size_t end = FRest.find_first_of("\r\n");
            if (end == std::string_view::npos) {
                FLine = FRest;
                FRest = FRest.substr(FRest.size());
                return;
            }
            FLine = FRest.substr(0, end);
            std::size_t next = end + 1;
            if (FRest[end] == '\r' && next < FRest.size() && FRest[next] == '\n') {
                ++next;
            }
            FRest.remove_prefix(next);
        }

        std::string_view FRest;
        std::string_view FLine;
        bool FDone = false;
    };

    explicit TLines(std::string_view text) : FText(WithoutBom(text)) {}
    [[nodiscard]] TIterator begin() const { return TIterator(FText); }
    [[nodiscard]] TIterator end() const {
        TIterator done;
        done.FDone = true;
        return done;
    }

private:
    std::string_view FText;
};
