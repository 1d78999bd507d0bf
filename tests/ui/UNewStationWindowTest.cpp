#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "core/ULanguage.h"
#include "ui/windows/UNewStationForm.h"

namespace {

TEST(NewStationWindow, SendFollowsTheStationAndUrlTexts) {
    TfrmNewStation form(nullptr);
    EXPECT_EQ(form.size(), QSize(432, 234));
    EXPECT_EQ(form.windowTitle().toStdString(), GetLanguageTable()[lkCreateStation]);
    for (const char* name :
         {"edStation", "edDescription", "edCountry", "edCity", "edUrl", "edThumbUrl"}) {
        SCOPED_TRACE(name);
        auto* edit = form.findChild<QLineEdit*>(name);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->width(), 319);
    }
    ASSERT_NE(form.findChild<QToolButton*>("Button1"), nullptr);
    QPushButton* send = form.findChild<QPushButton*>("btnSend");
    ASSERT_NE(send, nullptr);
    EXPECT_FALSE(send->isEnabled());
    form.edUrl->setText("HTTP://radio.example/live");
    form.edStation->setText("Radio");
    EXPECT_FALSE(send->isEnabled());
    form.edUrl->setText("https://radio.example/live");
    EXPECT_TRUE(send->isEnabled());
    form.edStation->setText("   ");
    EXPECT_FALSE(send->isEnabled());
}

TEST(NewStationWindow, PlayButtonPlaysTheEnteredStation) {
    std::vector<std::string> played;
    TfrmNewStation form([&](const std::string& url, const std::string& name,
                            const std::string& description, const std::string& thumbNail) {
        played = {url, name, description, thumbNail};
    });
    form.edStation->setText("Radio");
    form.edDescription->setText("Jazz, mostly");
    form.edUrl->setText("http://radio.example/live");
    form.edThumbUrl->setText("http://radio.example/logo.png");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(played, (std::vector<std::string>{"http://radio.example/live", "Radio",
                                                "Jazz, mostly", "http://radio.example/logo.png"}));
}

TEST(NewStationWindow, SendOpensTheMailLinkAndCancelSendsNothing) {
    std::vector<std::string> opened;
    const auto open = [&](const std::string& link) { opened.push_back(link); };
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TfrmNewStation*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        QTest::keyClicks(form->edStation, "Rock & Roll");
        QTest::keyClicks(form->edUrl, "http://r.example/s?a=1#x");
        QTest::mouseClick(form->btnSend, Qt::LeftButton);
    });
    EXPECT_TRUE(ProposeNewStation(nullptr, {}, "support@tunelark.example", open));
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0], "mailto:support@tunelark.example?subject=radio&body=Rock%20%26%20Roll%2C"
                         "http%3A%2F%2Fr.example%2Fs%3Fa%3D1%23x%2C%2C%2C%2C");

    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<TfrmNewStation*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        QTest::keyClicks(form->edStation, "Radio");
        QTest::keyClicks(form->edUrl, "http://r.example");
        QTest::mouseClick(form->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(ProposeNewStation(nullptr, {}, "support@tunelark.example", open));
    EXPECT_EQ(opened.size(), 1U);
}

} // namespace
