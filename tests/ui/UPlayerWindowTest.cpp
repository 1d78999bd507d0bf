#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "directory/UVirtualTree.h"
#include "engine/UAudioEngine.h"
#include "support/UMainFormSteps.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "support/UUpdateDatabase.h"
#include "ui/controls/UScrollLabel.h"
#include "ui/windows/UMainForm.h"

namespace {

namespace fs = std::filesystem;

// A downloaded database ("update.db") with one folder "Loopback" holding the given stations.
class TLocalDatabase : public TUpdateDatabase {
public:
    explicit TLocalDatabase(const std::string& streamUrl)
        : TLocalDatabase(std::vector<TTestStation>{{"Loopback FM", streamUrl}}) {}
    explicit TLocalDatabase(const std::vector<TTestStation>& stations)
        : TUpdateDatabase(FolderTree("Loopback", stations)) {}
};

// Every test starts as a first run: nothing remembered from the test before.
void ForgetSettings() {
    TIniFile& ini = GetIniFile();
    ini.WriteString(kSettingLastStation.Section, kSettingLastStation.Key, "");
    ini.DeleteKey(kSettingLastStationStopped.Section, kSettingLastStationStopped.Key);
    ini.EraseSection(kSectionFavorites);
    ini.EraseSection(kSectionHistory);
}

// An address where nothing listens: a server that came and went.
std::string DeadUrl() {
    TTestHttpServer gone;
    return gone.Url("/gone");
}

QString Label(TfrmMain& form, const char* name) {
    const auto* label = form.findChild<TScrollLabel*>(name);
    return label != nullptr ? label->Text() : QString("<no label %1>").arg(name);
}

void ClickButton(TfrmMain& form, const char* name) {
    auto* button = form.findChild<QToolButton*>(name);
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(PlayerWindow, PlaysAStationQuitsSavingAndRestoresItOnTheFirstTick) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    ForgetSettings();
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/live", IcyStream(title, 30));
    TLocalDatabase database(server.Url("/live"));
    {
        TfrmMain form(CreateAudioEngine());
        form.show();
        PlayLoopbackRow(form);

        auto* station = form.findChild<TScrollLabel*>("lblStation");
        auto* songTitle = form.findChild<TScrollLabel*>("lblTitle");
        ASSERT_TRUE(WaitFor([&] { return station->Text() == "Test Artist"; }));
        EXPECT_EQ(songTitle->Text(), "First Song");
        EXPECT_EQ(form.findChild<TScrollLabel*>("lbltbTitle")->Text(), "First Song");
        EXPECT_TRUE(form.findChild<QToolButton*>("ptPause")->isVisible());
        EXPECT_FALSE(form.findChild<QToolButton*>("ptplay")->isVisible());

        title->Set("Other Artist - Second Song");
        ASSERT_TRUE(WaitFor([&] { return songTitle->Text() == "Second Song"; }));

        form.findChild<QSlider*>("tbVolume")->setValue(40);
        EXPECT_EQ(form.findChild<QSlider*>("tbVolumeTop")->value(), 40);
        form.FormDestroy();
    }
    TIniFile& ini = GetIniFile();
    EXPECT_NEAR(ReadSetting(ini, kSettingVolume), 0.4, 0.001);
    EXPECT_GT(ReadSetting(ini, kSettingWidth), 0);
    EXPECT_EQ(ReadSetting(ini, kSettingLastStation),
              "Loopback FM|" + server.Url("/live") + "|Test tones|");
    const auto firstRequests = server.RequestCount("/live");

    // The next start opens the last station on its first timer tick.
    TfrmMain again(CreateAudioEngine());
    again.show();
    ASSERT_TRUE(WaitFor([&] { return again.Initialized(); }, 3000));
    EXPECT_EQ(again.Player().CurrentStation().Name, "Loopback FM");
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/live") > firstRequests; }));
    ASSERT_TRUE(WaitFor([&] { return again.Player().Playstate() == TPlaystate::psPlay; }));
    EXPECT_NEAR(again.Player().Volume(), 0.4F, 0.001F);
    again.FormDestroy();
}

// Stop keeps the station on screen and in the settings; Play opens it again (the old channel is
// gone), and the next start shows it stopped rather than playing it.
TEST(PlayerWindow, PlayAfterStopOpensTheStationAgainAndStopIsRemembered) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    ForgetSettings();
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/live", IcyStream(title, 30));
    TLocalDatabase database(server.Url("/live"));
    {
        TfrmMain form(CreateAudioEngine());
        form.show();
        PlayLoopbackRow(form, 0);
        ASSERT_TRUE(WaitFor([&] { return Label(form, "lblStation") == "Test Artist"; }));
        // The station's name stays visible beside the artist and in the window title.
        EXPECT_EQ(Label(form, "lblStationName"), "Loopback FM");
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("First Song \u2013 Loopback FM"));

        form.findChild<QAction*>("actStop")->trigger();
        EXPECT_EQ(form.Player().Playstate(), TPlaystate::psStop);
        // One stopped look: the station, never the last song.
        EXPECT_EQ(Label(form, "lblStation"), "Loopback FM");
        EXPECT_EQ(Label(form, "lblTitle"), "Test tones");
        EXPECT_EQ(Label(form, "lblStationName"), "");
        EXPECT_EQ(ReadSetting(GetIniFile(), kSettingLastStation),
                  "Loopback FM|" + server.Url("/live") + "|Test tones|");
        const auto requests = server.RequestCount("/live");

        ClickButton(form, "ptplay");
        ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/live") > requests; }));
        ASSERT_TRUE(WaitFor([&] { return Label(form, "lblStation") == "Test Artist"; }));
        EXPECT_EQ(form.Player().Playstate(), TPlaystate::psPlay);
        EXPECT_TRUE(form.findChild<QToolButton*>("ptPause")->isVisible());

        // Stop again through the menu's shortcut and quit stopped.
        form.findChild<QAction*>("actStop")->trigger();
        form.FormDestroy();
    }
    const auto requests = server.RequestCount("/live");
    TfrmMain again(CreateAudioEngine());
    again.show();
    ASSERT_TRUE(WaitFor([&] { return again.Initialized(); }, 3000));
    EXPECT_EQ(Label(again, "lblStation"), "Loopback FM");
    EXPECT_TRUE(again.findChild<QToolButton*>("ptplay")->isEnabled());
    QTest::qWait(1500);
    EXPECT_EQ(server.RequestCount("/live"), requests);
    EXPECT_EQ(again.Player().Playstate(), TPlaystate::psStop);
    ClickButton(again, "ptplay");
    ASSERT_TRUE(WaitFor([&] { return again.Player().Playstate() == TPlaystate::psPlay; }));
    EXPECT_GT(server.RequestCount("/live"), requests);
    again.FormDestroy();
}

// A refused connection and a server that dies mid-stream both say so, show the station rather
// than the last song, and leave Next usable to move on.
TEST(PlayerWindow, UnreachableStationSaysSoAndNextMovesOn) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    ForgetSettings();
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    auto stream = IcyStream(title, 2);
    auto served = std::make_shared<std::atomic<int>>(0);
    // The first request gets four seconds of stream, then the server is gone for good.
    server.Handle("/dying",
                  [stream, served](const TTestRequest& request, TTestConnection& connection) {
                      if (served->fetch_add(1) == 0) {
                          stream(request, connection);
                      }
                  });
    server.Handle("/live", IcyStream(title, 30));
    TLocalDatabase database(std::vector<TTestStation>{{"Dead FM", DeadUrl()},
                                                      {"Dying FM", server.Url("/dying")},
                                                      {"Loopback FM", server.Url("/live")}});
    TfrmMain form(CreateAudioEngine());
    form.show();
    PlayLoopbackRow(form, 0);
    ASSERT_TRUE(WaitFor([&] { return Label(form, "lblTitle") == "Stream not available!"; }))
        << Label(form, "lblStation").toStdString() << " / " << Label(form, "lblTitle").toStdString()
        << " / " << form.Player().CurrentStation().Name;
    EXPECT_EQ(Label(form, "lblStation"), "Dead FM");
    EXPECT_EQ(Label(form, "lbltbTitle"), "Stream not available!");
    EXPECT_TRUE(form.findChild<QToolButton*>("ptplay")->isVisible());

    ClickButton(form, "ptForward");
    ASSERT_TRUE(WaitFor([&] { return Label(form, "lblStation") == "Test Artist"; }));
    EXPECT_EQ(form.Player().CurrentStation().Name, "Dying FM");
    EXPECT_TRUE(form.findChild<QToolButton*>("ptRewind")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Label(form, "lblTitle") == "Stream not available!"; }, 20000));
    EXPECT_EQ(Label(form, "lblStation"), "Dying FM");
    EXPECT_EQ(form.Player().Playstate(), TPlaystate::psStop);

    ClickButton(form, "ptForward");
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; }));
    EXPECT_EQ(form.Player().CurrentStation().Name, "Loopback FM");
    form.FormDestroy();
}

// Previous/Next step through the favourites menu when a favourite plays.
TEST(PlayerWindow, NextStepsThroughTheFavouritesAFavouriteCameFrom) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    ForgetSettings();
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/a", IcyStream(title, 30));
    server.Handle("/b", IcyStream(title, 30));
    // Listed oldest first; the menu shows B above A.
    GetIniFile().WriteString(kSectionFavorites, "0", "Fav A|" + server.Url("/a") + "|A|");
    GetIniFile().WriteString(kSectionFavorites, "1", "Fav B|" + server.Url("/b") + "|B|");
    TLocalDatabase database(server.Url("/elsewhere"));
    TfrmMain form(CreateAudioEngine());
    form.show();
    auto* menu = form.findChild<QMenu*>("mnuFavorites");
    ASSERT_TRUE(WaitFor([&] {
        return menu->actions().value(0) != nullptr && menu->actions().value(0)->text() == "Fav B";
    }));
    menu->actions().value(0)->trigger();
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; }));
    EXPECT_FALSE(form.findChild<QToolButton*>("ptRewind")->isEnabled());
    ClickButton(form, "ptForward");
    ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/a") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return form.Player().Playstate() == TPlaystate::psPlay; }));
    EXPECT_EQ(form.Player().CurrentStation().Name, "Fav A");
    EXPECT_FALSE(form.findChild<QToolButton*>("ptForward")->isEnabled());
    EXPECT_TRUE(form.findChild<QToolButton*>("ptRewind")->isEnabled());
    // Every layout greys out the same buttons as the main window.
    auto* rewind = form.findChild<QToolButton*>("ptRewind");
    auto* forward = form.findChild<QToolButton*>("ptForward");
    int layoutButtons = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QToolButton*>(widget);
        if (button == nullptr || button->window() == &form) {
            continue;
        }
        if (button->objectName() == "btnPrevious" || button->objectName() == "btnNext") {
            ++layoutButtons;
            EXPECT_EQ(button->isEnabled(),
                      (button->objectName() == "btnPrevious" ? rewind : forward)->isEnabled())
                << button->objectName().toStdString() << " in "
                << button->window()->objectName().toStdString();
        }
    }
    EXPECT_GE(layoutButtons, 4); // the mini player's and the tile window's
    form.FormDestroy();
}

} // namespace

// A damaged "update.db" is refused: the user is told, and the built-in directory is listed.
TEST(PlayerWindow, SaysSoWhenTheDownloadedDirectoryIsDamaged) {
    ForgetSettings();
    const fs::path path = fs::path(GetConfigDir()) / "update.db";
    {
        TLocalDatabase database(std::vector<TTestStation>{{"A", "http://127.0.0.1:9/a"},
                                                          {"B", "http://127.0.0.1:9/b"}});
        std::ifstream in(path, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), {}};
        in.close();
        bytes.resize(bytes.size() / 2);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        TfrmMain form(CreateAudioEngine());
        form.show();
        ASSERT_TRUE(WaitFor([&] { return form.findChild<QMessageBox*>("msgDatabaseRefused"); }));
        EXPECT_TRUE(
            form.findChild<QMessageBox*>("msgDatabaseRefused")->text().contains("update.db"));
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() > 1; }));
        EXPECT_FALSE(RowTitles(list).contains("Loopback"));
        // The file is left alone: the next update replaces it.
        EXPECT_TRUE(fs::exists(path));
    }
}
