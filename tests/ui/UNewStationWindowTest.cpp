#include <gtest/gtest.h>

#include <QMessageBox>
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

// Types a station into the dialog once it shows, then presses button ("btnSend"/"btnCancel").
void FillInWhenShown(const QString& station, const QString& url, const char* button) {
    QTimer::singleShot(0, [=] {
        auto* form = qobject_cast<TfrmNewStation*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        QTest::keyClicks(form->edStation, station);
        QTest::keyClicks(form->edUrl, url);
        QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
    });
}

TEST(NewStationWindow, SendKeepsTheStationOpensTheMailLinkAndCancelDoesNothing) {
    std::vector<std::string> opened;
    std::vector<TFavorite> kept;
    const auto keep = [&](const TFavorite& station) { kept.push_back(station); };
    const auto open = [&](const std::string& link) {
        opened.push_back(link);
        return true;
    };
    QWidget parent;
    FillInWhenShown(" Rock & Roll ", "http://r.example/s?a=1#x", "btnSend");
    EXPECT_EQ(ProposeNewStation(&parent, {}, "support@tunelark.example", keep, open),
              TProposal::prMailOpened);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0], "mailto:support@tunelark.example?subject=radio&body=%20Rock%20%26%20Roll"
                         "%20%2Chttp%3A%2F%2Fr.example%2Fs%3Fa%3D1%23x%2C%2C%2C%2C");
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0], (TFavorite{"Rock & Roll", "", "http://r.example/s?a=1#x", ""}));
    EXPECT_EQ(parent.findChild<QMessageBox*>("msgNewStation"), nullptr);

    FillInWhenShown("Radio", "http://r.example", "btnCancel");
    EXPECT_EQ(ProposeNewStation(&parent, {}, "support@tunelark.example", keep, open),
              TProposal::prCancelled);
    EXPECT_EQ(opened.size(), 1U);
    EXPECT_EQ(kept.size(), 1U);
}

// Without a recipient or a mail program the proposal cannot leave: the station is still kept and
// the window says what happened instead of silently doing nothing.
TEST(NewStationWindow, WithoutAnAddressOrAMailProgramTheWindowSaysSo) {
    const struct {
        const char* Address;
        bool MailProgram;
        TProposal Result;
        int Opened;
    } cases[] = {
        {"", true, TProposal::prNoAddress, 0},
        {"support@tunelark.example", false, TProposal::prNoMailProgram, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Address);
        int opened = 0;
        int kept = 0;
        QWidget parent;
        FillInWhenShown("Radio Eins", "http://r.example/live", "btnSend");
        EXPECT_EQ(ProposeNewStation(
                      &parent, {}, c.Address, [&](const TFavorite&) { ++kept; },
                      [&](const std::string&) {
                          ++opened;
                          return c.MailProgram;
                      }),
                  c.Result);
        EXPECT_EQ(opened, c.Opened);
        EXPECT_EQ(kept, 1);
        auto* box = parent.findChild<QMessageBox*>("msgNewStation");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_TRUE(box->text().contains("nothing was sent"));
        EXPECT_TRUE(box->text().contains("Radio Eins"));
        box->close();
    }
}

} // namespace
