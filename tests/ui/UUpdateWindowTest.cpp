#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "core/ULanguage.h"
#include "ui/windows/UUpdateForm.h"

namespace {

// Clicks a button of the modal window once it shows.
void ClickWhenShown(const char* button) {
    QTimer::singleShot(0, [button] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        auto* target = modal->findChild<QPushButton*>(button);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
    });
}

TEST(UpdateWindow, HasItsFixedLayoutAndTexts) {
    TfrmUpdate form;
    const TLanguageTable texts = GetLanguageTable();
    EXPECT_EQ(form.windowTitle(), "Update");
    EXPECT_EQ(form.size(), QSize(341, 126));
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.findChild<QLabel*>("lblUpdate")->text().toStdString(), texts[lkUpdateQuestion]);
    EXPECT_EQ(form.findChild<QPushButton*>("btnYes")->text().toStdString(), texts[lkYes]);
    EXPECT_EQ(form.findChild<QPushButton*>("btnNo")->text().toStdString(), texts[lkNo]);
    EXPECT_FALSE(form.imgUpdate->pixmap().isNull());
}

TEST(UpdateWindow, YesAndNoAnswerTheQuestion) {
    {
        TfrmUpdate form;
        ClickWhenShown("btnYes");
        EXPECT_TRUE(form.Ask());
    }
    {
        TfrmUpdate form;
        ClickWhenShown("btnNo");
        EXPECT_FALSE(form.Ask());
    }
}

} // namespace
