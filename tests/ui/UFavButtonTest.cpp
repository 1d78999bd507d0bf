#include "ui/controls/UFavButton.h"

#include <gtest/gtest.h>

#include <QTest>

#include "support/UQtTestHelpers.h"

TEST(FavButton, CheckingPlaysForwardUncheckingBackwardAndClicksNeedItEnabled) {
    TFavButton button;
    button.resize(32, 32);
    button.show();
    ASSERT_GT(button.MaxAnim(), 1);
    int fired = 0;
    button.SetOnChecked([&](TFavButton&) { ++fired; });

    // Disabled (the start): a click changes nothing.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.IsChecked());
    EXPECT_EQ(fired, 0);

    button.SetButtonEnabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.IsChecked());
    EXPECT_EQ(fired, 1);
    ASSERT_TRUE(WaitFor([&] { return !button.Animating(); }, 3000));
    EXPECT_EQ(button.Frame(), button.MaxAnim() - 1);

    button.SetIsChecked(false); // set by the owner: no event
    EXPECT_EQ(button.Frame(), -button.MaxAnim());
    ASSERT_TRUE(WaitFor([&] { return !button.Animating(); }, 3000));
    EXPECT_EQ(button.Frame(), 0);
    EXPECT_EQ(fired, 1);

    // Switched off in the middle of an animation, the timer stops at the next tick.
    button.SetIsChecked(true);
    button.SetButtonEnabled(false);
    ASSERT_TRUE(WaitFor([&] { return !button.Animating(); }, 1000));
    EXPECT_LT(button.Frame(), button.MaxAnim() - 1);
}
