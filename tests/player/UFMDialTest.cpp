#include "player/UFMDial.h"

#include <gtest/gtest.h>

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
