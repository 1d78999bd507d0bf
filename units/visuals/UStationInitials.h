#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The picture of a station that has no logo: its initials on a colour taken from its name.
// Toolkit-free and stateless; any thread. The window draws it (ui/controls/UMetroGrid.h).

struct TStationPicture {
    // Up to two upper-case letters (UTF-8); empty when the name holds no letter or digit.
    std::string Initials;
    // Opaque 0xAARRGGBB; dark enough that white initials read well on it.
    std::uint32_t Color = 0;
};

// The first letter or digit of each of the first two words of name (UTF-8), upper-cased where
// the letter has a capital (Latin, Greek, Cyrillic, Armenian). Words are separated by blanks and
// punctuation; a name of one word gives one letter. Invalid UTF-8 bytes are skipped.
[[nodiscard]] std::string StationInitials(std::string_view name);

// A colour that depends only on name (blanks around it and letter case ignored, so "Radio X" and
// "radio x " share it): a hash of the name picks the hue; saturation and value are fixed so that
// every result is a dark colour (TColorHelper::IsDarkColor) that carries white text.
[[nodiscard]] std::uint32_t StationColor(std::string_view name);

[[nodiscard]] TStationPicture MakeStationPicture(std::string_view name);
