#include "player/UFMDial.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

TEST(FMDial, GeometryScrollsTheNeedleToTheMiddle) {
    TFMDial dial;
    dial.Resize(800, 60);
    EXPECT_DOUBLE_EQ(dial.ScalerWidth(), 800);
    EXPECT_NEAR(dial.FrequencyStartPos(), 61.54, 0.01);
    EXPECT_NEAR(dial.FrequencyStep(), 30.77, 0.01);
    EXPECT_DOUBLE_EQ(dial.XOffset(), dial.FrequencyStartPos()); // no needle: from the start
    EXPECT_TRUE(dial.SetFrequency(100'000'000));
    EXPECT_FALSE(dial.SetFrequency(100'000'000));
    EXPECT_NEAR(dial.PositionOf(100.0), 400, 1e-9);
    EXPECT_NEAR(dial.FrequencyAt(400), 100'000'000, 1);
    dial.SetFrequency(0);
    EXPECT_DOUBLE_EQ(dial.XOffset(), dial.FrequencyStartPos());

    dial.Resize(300, 60); // a scale of 600 that scrolls
    EXPECT_DOUBLE_EQ(dial.ScalerWidth(), 600);
    dial.SetFrequency(90'000'000);
    EXPECT_NEAR(dial.PositionOf(90.0), 150, 1e-9);
}

TEST(FMDial, NearestStationAndTheDrag) {
    TFMDial dial;
    dial.Resize(800, 60);
    EXPECT_FALSE(dial.Add("Nothing", 0));
    EXPECT_FALSE(dial.Nearest(100'000'000));
    dial.Add("Up", 100'300'000);
    dial.Add("Down", 99'700'000);
    dial.Add("Far", 88'000'000);
    // Two stations 0.3 MHz either side: the first in list order wins.
    EXPECT_EQ(dial.Nearest(100'000'000)->Name, "Up");
    EXPECT_EQ(dial.Nearest(88'050'000)->Name, "Far"); // distance 0 in 100 kHz steps
    dial.SortList();
    EXPECT_EQ(dial.List().front().Name, "Far");

    // A control narrower than its scale, so that the drag scrolls it.
    dial.Resize(300, 60);
    dial.SetFrequency(100'300'000);
    const double start = dial.PositionOf(100.3);
    dial.MouseDown(start);
    // Moves are measured from the start of the drag: two events at the same place agree.
    dial.MouseMove(start - 100);
    const double offset = dial.XOffset();
    dial.MouseMove(start - 100);
    EXPECT_DOUBLE_EQ(dial.XOffset(), offset);
    // Releasing where the drag started tunes nothing.
    dial.MouseMove(start);
    EXPECT_FALSE(dial.MouseUp(start));
    // Releasing near another station tunes to it.
    dial.MouseDown(start);
    const auto tuned = dial.MouseUp(dial.PositionOf(88.1));
    ASSERT_TRUE(tuned);
    EXPECT_EQ(tuned->Name, "Far");
}

TEST(FMDial, OnlyFmFrequenciesAreListed) {
    TFMDial dial;
    for (const auto& [hz, listed] :
         std::vector<std::pair<std::int32_t, bool>>{{0, false},
                                                    {-1, false},
                                                    {85'900'000, false},
                                                    {86'000'000, true},
                                                    {108'000'000, true},
                                                    {225'648'000, false}}) { // a DAB block
        EXPECT_EQ(dial.Add("Station", hz), listed) << hz;
    }
    EXPECT_EQ(dial.List().size(), 2u);
}

TEST(FMDial, TheNeedleGoesBackToWhatPlaysAfterADrag) {
    TFMDial dial;
    dial.Resize(300, 60);
    dial.Add("Playing", 100'000'000);
    dial.Add("Other", 95'000'000);
    ASSERT_TRUE(dial.SetFrequency(100'000'000));
    const double offset = dial.XOffset();

    // Released off the playing station but nearer to it than to any other: nothing to tune,
    // and the needle is back on what plays.
    dial.MouseDown(150);
    EXPECT_FALSE(dial.MouseUp(dial.PositionOf(99.0)));
    EXPECT_EQ(dial.Frequency(), 100'000'000u);
    EXPECT_DOUBLE_EQ(dial.XOffset(), offset);

    // Released on another station: that one is to be tuned, the needle stays on what plays
    // until it does.
    dial.MouseDown(150);
    const auto tuned = dial.MouseUp(dial.PositionOf(95.0));
    ASSERT_TRUE(tuned);
    EXPECT_EQ(tuned->Name, "Other");
    EXPECT_EQ(dial.Frequency(), 100'000'000u);
    EXPECT_TRUE(dial.SetFrequency(95'000'000)); // it plays
    EXPECT_FALSE(dial.MouseUp(0));              // no drag, nothing happens
    EXPECT_EQ(dial.Frequency(), 95'000'000u);
}

TEST(FMDial, MarksEveryStationAndNamesThoseThatFit) {
    TFMDial dial;
    dial.Resize(800, 60); // 30.77 px per MHz, 86 MHz at 61.5
    const auto width = [](const std::string& name) { return 10.0 * name.size(); };
    for (const auto& [name, mhz] :
         std::vector<std::pair<std::string, double>>{{"Left", 88.0},
                                                     {"Twin", 94.0},
                                                     {"Twin too", 94.0},
                                                     {"Crowded", 97.4},
                                                     {"Playing", 97.0},
                                                     {"Edge of the band", 107.9}}) {
        dial.Add(name, static_cast<std::int32_t>(mhz * 1e6));
    }
    dial.SetFrequency(97'000'000); // the middle: the whole scale is in view
    const auto labels = dial.Labels(width, 8);
    std::vector<std::string> marked;
    std::vector<std::string> shown;
    for (const auto& label : labels) {
        EXPECT_TRUE(label.Marked);
        EXPECT_NEAR(label.X, dial.PositionOf(dial.FrequencyAt(label.X) / 1e6), 1e-6);
        marked.push_back(label.Name);
        if (label.Shown) {
            shown.push_back(label.Name);
            EXPECT_GE(label.Left, 0);
            EXPECT_LE(label.Left + width(label.Name), 800);
        }
    }
    // One mark per frequency in scale order. The station the needle is on is named first, so
    // its neighbour 0.4 MHz away (12 px) gives way; a name that would leave the control is not
    // shown.
    EXPECT_EQ(marked,
              (std::vector<std::string>{"Left", "Twin", "Playing", "Crowded", "Edge of the band"}));
    EXPECT_EQ(shown, (std::vector<std::string>{"Left", "Twin", "Playing"}));
    EXPECT_TRUE(labels[2].Current);
    EXPECT_FALSE(labels[3].Current);

    // A playing station without an FM frequency is named in the middle, without a mark.
    dial.SetFrequency(0);
    dial.SetStationName("Web Radio");
    const auto unlisted = dial.Labels(width, 8);
    ASSERT_EQ(unlisted.size(), 6u);
    EXPECT_FALSE(unlisted.back().Marked);
    EXPECT_TRUE(unlisted.back().Current);
    EXPECT_TRUE(unlisted.back().Shown);
    EXPECT_DOUBLE_EQ(unlisted.back().Left, 400 - 45);
}
