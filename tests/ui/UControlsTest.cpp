#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ui/controls/UNavigator.h"
#include "ui/controls/UScrollLabel.h"

namespace {

TEST(ScrollLabel, FittingTextNeverMovesAndSameTextKeepsThePause) {
    TScrollLabel label;
    label.resize(400, 30);
    label.SetText("Short");
    (void)label.TextWidth();
    for (int i = 0; i < 300; ++i) {
        label.Tick();
    }
    EXPECT_EQ(label.XOffset(), 0);

    label.resize(60, 30);
    label.SetText("A very long station name that cannot fit into sixty pixels");
    (void)label.TextWidth();
    EXPECT_EQ(label.PausedTicks(), label.MaxPause());
    for (int i = 0; i < 10; ++i) {
        label.Tick();
    }
    label.SetText("A very long station name that cannot fit into sixty pixels");
    EXPECT_EQ(label.PausedTicks(), label.MaxPause() - 10);
}

TEST(ScrollLabel, LongTextGlidesLeftThenTurnsBack) {
    TScrollLabel label;
    label.resize(60, 30);
    label.SetMaxPause(2);
    label.SetText("A very long station name that cannot fit into sixty pixels");
    const double width = label.TextWidth();
    double lowest = 0;
    for (int i = 0; i < 4000; ++i) {
        label.Tick();
        lowest = std::min(lowest, label.XOffset());
        EXPECT_LE(label.XOffset(), 0.5);
    }
    // It travels until the end of the text is within 90% of the control, then turns.
    EXPECT_LT(lowest + width, 0.9 * 60 + 1);
    EXPECT_GT(lowest + width, 0.9 * 60 - 2);
}

TEST(ScrollLabel, AnimatesOnlyWhileTheTextDoesNotFit) {
    QWidget window;
    window.resize(500, 60);
    TScrollLabel label(&window);
    window.show();
    label.resize(400, 30);
    label.SetText("Short");
    EXPECT_FALSE(label.Animating());
    label.resize(12, 30);
    EXPECT_TRUE(label.Animating());
    label.SetCanScroll(false);
    EXPECT_FALSE(label.Animating());
    label.SetCanScroll(true);
    label.SetText({});
    EXPECT_FALSE(label.Animating());
}

TEST(ScrollLabel, DraggingWithoutMovingLeavesTheText) {
    TScrollLabel label;
    label.resize(60, 30);
    label.SetMaxPause(0);
    label.SetText("A very long station name that cannot fit into sixty pixels");
    (void)label.TextWidth();
    for (int i = 0; i < 20; ++i) {
        label.Tick();
    }
    const double before = label.XOffset();
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(30, 15));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(label.XOffset(), before);
}

TEST(Navigator, GoBackKeepsTheRequestedItemsAndReportsClicks) {
    TNavigator bar;
    bar.resize(600, 28);
    for (const char* item : {"Root", "Countries", "Germany"}) {
        bar.Add(item);
    }
    bar.GoBack(0);
    EXPECT_EQ(bar.GetCount(), 1);
    bar.Add("Genres");
    bar.GoBack(-1);
    EXPECT_EQ(bar.GetCount(), 0);

    bar.Add("Root");
    bar.Add("Countries");
    int clicked = -2;
    QObject::connect(&bar, &TNavigator::ButtonClick, [&](int index) { clicked = index; });
    EXPECT_EQ(bar.ItemAt(1), 0);
    EXPECT_EQ(bar.ItemAt(5000), -1);
    const int secondX = [&] {
        for (int x = 0; x < 600; ++x) {
            if (bar.ItemAt(x) == 1) {
                return x + 2;
            }
        }
        return -1;
    }();
    ASSERT_GT(secondX, 0);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(secondX, 14));
    EXPECT_EQ(clicked, 1);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(590, 14));
    EXPECT_EQ(clicked, 1);
}

} // namespace
