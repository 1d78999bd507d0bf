#include "visuals/UStationInitials.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

#include "visuals/UColorHelper.h"

namespace {

TEST(StationInitials, TakesTheFirstLetterOfUpToTwoWords) {
    struct TCase {
        std::string Name;
        std::string Initials;
    };
    const TCase cases[] = {
        {"Radio Bob", "RB"},
        {"radio bob rock", "RB"},
        {"Jazz", "J"},
        {"  (( bayern 3 ))", "B3"},
        {"1LIVE diggi", "1D"},
        {"N-Joy", "NJ"},
        {"Ö3 österreich", "ÖÖ"},
        {"émission ñandú", "ÉÑ"},
        {"радио рекорд", "РР"},
        {"ελληνικό ραδιόφωνο", "ΕΡ"},
        {"ŁÓDŹ łódź", "ŁŁ"},
        {"北京音乐 广播", "北广"},
        {"", ""},
        {" - ... ", ""},
        // A stray continuation byte and a cut sequence part words; they are never shown.
        {"\x80rock \xE2\x82", "R"},
        // A combining mark never starts a word.
        {"\xCC\x81"
         "abc",
         "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StationInitials(c.Name), c.Initials) << c.Name;
    }
}

TEST(StationInitials, ColourDependsOnlyOnTheNameAndCarriesWhiteText) {
    EXPECT_EQ(StationColor("Radio X"), StationColor("  radio x "));
    EXPECT_EQ(StationColor("Радио"), StationColor("радио"));
    std::set<std::uint32_t> colours;
    const char* names[] = {"Radio Bob", "Jazz FM", "Antenne", "BBC Radio 1", "NDR 2",
                           "SWR3",      "FIP",     "Rock",    "Classic",     "Kiss FM"};
    for (const char* name : names) {
        const std::uint32_t colour = StationColor(name);
        EXPECT_EQ(colour >> 24, 0xFFU) << name;
        EXPECT_TRUE(TColorHelper::IsDarkColor(colour)) << name;
        // Coloured, not grey: white text on it is not on a washed-out grey.
        double h = 0;
        double s = 0;
        double v = 0;
        TColorHelper::ColorToHSV(colour, h, s, v);
        EXPECT_GT(s, 0.4) << name;
        colours.insert(colour);
    }
    // Different names mostly get different colours.
    EXPECT_GE(colours.size(), 8U);
    const TStationPicture picture = MakeStationPicture("Radio Bob");
    EXPECT_EQ(picture.Initials, "RB");
    EXPECT_EQ(picture.Color, StationColor("Radio Bob"));
}

} // namespace
