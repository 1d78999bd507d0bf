#include "core/UStrings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "core/UText.h"

namespace {

constexpr bool Even(char32_t c) {
    return (c & 1U) == 0;
}

char32_t FoldCodePoint(char32_t c) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 0x20;
    }
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return c == 0x130 ? U'i' : (Even(c) ? c + 1 : c);
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return Even(c) ? c : c + 1;
    }
    if (c == 0x178) {
        return 0xFF;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) {
        return c + 0x20;
    }
    switch (c) {
    case 0x386:
        return 0x3AC;
    case 0x388:
    case 0x389:
    case 0x38A:
        return c + 0x25;
    case 0x38C:
        return 0x3CC;
    case 0x38E:
    case 0x38F:
        return c + 0x3F;
    case 0x3C2: // final sigma matches sigma
        return 0x3C3;
    default:
        break;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    if (c >= 0x410 && c <= 0x42F) {
        return c + 0x20;
    }
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
        return Even(c) ? c + 1 : c;
    }
    if (c >= 0x4C1 && c <= 0x4CE) {
        return Even(c) ? c : c + 1;
    }
    if (c >= 0x531 && c <= 0x556) {
        return c + 0x30;
    }
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) {
        return Even(c) ? c + 1 : c;
    }
    return c;
}

} // namespace

std::string FoldCase(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            result += LowerAscii(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Two- and three-byte sequences hold every letter folded above.
        const std::size_t length = lead >= 0xE0 ? 3 : (lead >= 0xC2 ? 2 : 0);
        bool valid = length != 0 && lead < 0xF0 && i + length <= text.size();
        char32_t c = length == 2 ? (lead & 0x1FU) : (lead & 0x0FU);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3FU);
        }
        if (!valid || (length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)))) {
            result += text[i];
            ++i;
            continue;
        }
        AppendUtf8(result, FoldCodePoint(c));
        i += length;
    }
    return result;
}

std::string LowerText(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), LowerAscii);
    return result;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

namespace {

// "Key=" at the start of text: letters, digits or '_' before an '='.
bool StartsWithIcyKey(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[i])) != 0 || text[i] == '_')) {
        ++i;
    }
    return i > 0 && i < text.size() && text[i] == '=';
}

std::string_view WithoutPadding(std::string_view text) {
    while (!text.empty() && (text.back() == '\0' || IsBlank(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::string_view IcyMetaValue(std::string_view block, std::string_view key) {
    block = WithoutPadding(block);
    std::size_t at = 0;
    for (;;) {
        at = block.find(key, at);
        if (at == std::string_view::npos) {
            return {};
        }
        const bool atStart = at == 0 || block[at - 1] == ';' || IsBlank(block[at - 1]);
        if (atStart && at + key.size() < block.size() && block[at + key.size()] == '=') {
            break;
        }
        at += 1;
    }
    std::string_view value = block.substr(at + key.size() + 1);
    if (!value.starts_with('\'')) {
        return TrimBlanks(value.substr(0, value.find(';')));
    }
    value.remove_prefix(1);
    for (std::size_t end = value.find("';"); end != std::string_view::npos;
         end = value.find("';", end + 1)) {
        const std::string_view rest = TrimBlanks(value.substr(end + 2));
        if (rest.empty() || StartsWithIcyKey(rest)) {
            return value.substr(0, end);
        }
    }
    const auto lastQuote = value.rfind('\'');
    return lastQuote == std::string_view::npos ? value : value.substr(0, lastQuote);
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}
