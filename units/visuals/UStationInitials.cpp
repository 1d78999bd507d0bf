#include "visuals/UStationInitials.h"

#include "core/UStrings.h"
#include "core/UText.h"
#include "visuals/UColorHelper.h"

namespace {

constexpr bool Odd(char32_t c) {
    return (c & 1U) != 0;
}

// The capital of a small letter in the scripts that have capitals and that station names use;
// anything else comes back unchanged.
char32_t UpperCodePoint(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
        return c - 0x20;
    }
    if (c == 0xFF) {
        return 0x178;
    }
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return c == 0x131 ? U'I' : (Odd(c) ? c - 1 : c);
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return Odd(c) ? c : c - 1;
    }
    if (c >= 0x3B1 && c <= 0x3C9) {
        return c == 0x3C2 ? 0x3A3 : c - 0x20; // final sigma has the same capital
    }
    switch (c) {
    case 0x3AC:
        return 0x386;
    case 0x3AD:
    case 0x3AE:
    case 0x3AF:
        return c - 0x25;
    case 0x3CC:
        return 0x38C;
    case 0x3CD:
    case 0x3CE:
        return c - 0x3F;
    default:
        break;
    }
    if (c >= 0x430 && c <= 0x44F) {
        return c - 0x20;
    }
    if (c >= 0x450 && c <= 0x45F) {
        return c - 0x50;
    }
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
        return Odd(c) ? c - 1 : c;
    }
    if (c >= 0x4C1 && c <= 0x4CE) {
        return Odd(c) ? c : c - 1;
    }
    if (c >= 0x561 && c <= 0x586) {
        return c - 0x30;
    }
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) {
        return Odd(c) ? c - 1 : c;
    }
    return c;
}

// Characters that part words: ASCII other than letters and digits, the Latin-1 signs, general
// punctuation and spaces, and the CJK symbols and punctuation block.
bool IsSeparator(char32_t c) {
    if (c < 0x80) {
        const bool alnum =
            (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
        return !alnum;
    }
    return (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) ||
           (c >= 0x3000 && c <= 0x303F) || c == 0xFEFF;
}

// Combining marks follow their letter; they never start a word.
bool IsCombiningMark(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

// Decodes the code point at text[i] and advances i; an invalid byte gives U+FFFD and advances by
// one.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07U;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        valid = (next & 0xC0U) == 0x80U;
        c = (c << 6) | (next & 0x3FU);
    }
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return c;
}

constexpr double kPictureSaturation = 0.55;
// Value in the 0..255 unit: the largest channel stays at 165, well below the dark limit of 220.
constexpr double kPictureValue = 165.0;

} // namespace

std::string StationInitials(std::string_view name) {
    std::string initials;
    int words = 0;
    bool inWord = false;
    std::size_t i = 0;
    while (i < name.size() && words < 2) {
        const char32_t c = NextCodePoint(name, i);
        if (c == 0xFFFD || IsSeparator(c)) {
            inWord = false;
            continue;
        }
        if (inWord || IsCombiningMark(c)) {
            continue;
        }
        inWord = true;
        ++words;
        AppendUtf8(initials, UpperCodePoint(c));
    }
    return initials;
}

std::uint32_t StationColor(std::string_view name) {
    // FNV-1a over the folded name: stable across runs and platforms.
    const std::string key = FoldCase(TrimBlanks(name));
    std::uint32_t hash = 2166136261U;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619U;
    }
    const double hue = static_cast<double>(hash % 360U);
    return TColorHelper::HSVToColor(hue, kPictureSaturation, kPictureValue);
}

TStationPicture MakeStationPicture(std::string_view name) {
    return TStationPicture{StationInitials(name), StationColor(name)};
}
