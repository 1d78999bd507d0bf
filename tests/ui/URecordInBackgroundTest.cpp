#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "core/USettings.h"
#include "player/UFavorites.h"
#include "recording/UVCR.h"
#include "support/UMainFormSteps.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "support/UUpdateDatabase.h"
#include "ui/controls/USimpleGrid.h"
#include "ui/windows/URecorderForm.h"
#include "ui/windows/USmallPlayer.h"

namespace {

namespace fs = std::filesystem;

std::string SettingsText() {
    std::ifstream in(GetIniFile().FileName());
    return {std::istreambuf_iterator<char>(in), {}};
}

// The [Recorder] section of the settings file as it is on disk.
std::string RecorderSection() {
    const std::string text = SettingsText();
    const auto start = text.find("[" + std::string(kRecorderSection) + "]");
    if (start == std::string::npos) {
        return {};
    }
    const auto end = text.find("\n[", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void Screenshot(QWidget& window, const char* name) {
    const char* folder = std::getenv("TUNELARK_SCREENSHOTS");
    if (folder != nullptr && *folder != 0) {
        QTest::qWait(300);
        (void)window.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
}

void ClickRow(QListWidget& list, int row) {
    const QRect rect = list.visualItemRect(list.item(row));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

int RowOf(QListWidget& list, const QString& title) {
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i)->text().startsWith(title)) {
            return i;
        }
    }
    return -1;
}

// A station database on the loopback server, a private recording folder and an empty recorder
// list; the history holds a DAB service besides what the test plays.
class RecordInBackground : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        for (const char* path : {"/one", "/two", "/three"}) {
            FServer.Handle(path, IcyStream(std::make_shared<TStreamTitle>("Band - Tune"), 60));
        }
        FDatabase = std::make_unique<TUpdateDatabase>(
            FolderTree("Loopback", {{"Loopback FM", FServer.Url("/one")},
                                    {"Loopback Two", FServer.Url("/two")}}));
        FFolder = fs::temp_directory_path() / ("tunelark-recbg-" + std::to_string(::getpid()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        ReleaseVCR();
        TIniFile& ini = GetIniFile();
        ini.EraseSection(kRecorderSection);
        ini.WriteString(kRecorderGeneral, kKeyRecordingDir, FFolder.string());
        ini.WriteBool(kRecorderGeneral, kKeyAutoSplit, false);
        TFavoriteList history;
        history.push_back(std::make_unique<TFavorite>(
            TFavorite{"DAB Test Service", "Test Ensemble A (5C)", "DAB:3", ""}));
        SaveHistory(ini, history);
        SaveFavorites(ini, {});
        static_cast<void>(ini.UpdateFile());
    }

    void TearDown() override {
        ReleaseVCR();
        TIniFile& ini = GetIniFile();
        ini.EraseSection(kRecorderSection);
        SaveHistory(ini, {});
        SaveFavorites(ini, {});
        static_cast<void>(ini.UpdateFile());
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }

    TTestHttpServer FServer;
    std::unique_ptr<TUpdateDatabase> FDatabase;
    fs::path FFolder;
};

} // namespace

// Any station the user can play goes into the background recordings: the current one by the
// command, a directory row by its right-click menu, a favourite, history entry or typed address
// from the recorder window. A DAB service that does not play is refused with the reason. The
// list reaches the settings file within moments, not only at quit.
TEST_F(RecordInBackground, FromTheCommandTheListMenuAndTheRecorderWindow) {
    TfrmMain form(CreateAudioEngine());
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 3000));
    PlayLoopbackRow(form, 0);
    ASSERT_TRUE(WaitFor([&] {
        return form.Player().IsPlayback() && !form.Player().Tuning() &&
               form.Player().CurrentStation().Name == "Loopback FM";
    }));
    form.RunCommand(TPlayerCommand::pcToggleFavorite);
    ASSERT_EQ(form.Favorites().size(), 1U);
    // That save is over before the recorder changes, so only the recorder's own change can
    // bring its list to the file below.
    ASSERT_TRUE(
        WaitFor([&] { return SettingsText().find(FServer.Url("/one")) != std::string::npos; }));
    QTest::qWait(1500);

    // Controls › Record in Background: the station that plays.
    auto* action = form.findChild<QAction*>("actRecordInBackground");
    ASSERT_NE(action, nullptr);
    form.findChild<QMenu*>("mnuControls")->aboutToShow();
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    ASSERT_EQ(VCR().Count(), 1);
    EXPECT_EQ(VCR().Item(0)->Name(), "Loopback FM");
    EXPECT_EQ(VCR().Item(0)->URL(), FServer.Url("/one"));
    form.findChild<QMenu*>("mnuControls")->aboutToShow();
    EXPECT_TRUE(action->isChecked());
    EXPECT_FALSE(action->isEnabled());
    EXPECT_TRUE(WaitFor([&] {
        return RecorderSection().find(FServer.Url("/one")) != std::string::npos;
    })) << RecorderSection();

    // The station list's right-click menu: another row, which does not play.
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Loopback Two"); }));
    QTreeWidgetItem* two = list->findItems("Loopback Two", Qt::MatchExactly).value(0);
    ASSERT_NE(two, nullptr);
    emit list->customContextMenuRequested(list->visualItemRect(two).center());
    QMenu* menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        menu = form.findChild<QMenu*>("mnuStation");
        return menu != nullptr && menu->isVisible();
    }));
    auto* record = menu->findChild<QAction*>("mnuStationRecord");
    ASSERT_NE(record, nullptr);
    record->trigger();
    menu->close();
    ASSERT_EQ(VCR().Count(), 2);
    EXPECT_EQ(VCR().Item(1)->Name(), "Loopback Two");
    EXPECT_EQ(form.Player().CurrentStation().Name, "Loopback FM");

    // The recorder window: favourites (already recorded: said so), a typed address, and the
    // history's DAB service (refused with the reason).
    form.RunCommand(TPlayerCommand::pcRecorder);
    TfrmRecorder* recorder = form.Recorder();
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(WaitFor([&] { return recorder->isVisible(); }));
    recorder->SourceTabs().setCurrentIndex(TfrmRecorder::rsFavorites);
    QListWidget& stations = recorder->Stations();
    ASSERT_EQ(stations.count(), 1);
    EXPECT_TRUE(stations.item(0)->text().startsWith("Loopback FM"));
    ClickRow(stations, 0);
    EXPECT_EQ(VCR().Count(), 2);
    EXPECT_TRUE(recorder->Message().contains("already")) << recorder->Message().toStdString();
    EXPECT_TRUE(recorder->findChild<QLabel*>("lblRecorderMessage")->isVisible());

    QLineEdit& address = recorder->AddressBox();
    address.setFocus();
    QTest::keyClicks(&address, QString::fromStdString(FServer.Url("/three")));
    QTest::keyClick(&address, Qt::Key_Return);
    ASSERT_EQ(VCR().Count(), 3);
    EXPECT_EQ(VCR().Item(2)->URL(), FServer.Url("/three"));
    EXPECT_EQ(VCR().Item(2)->Name().rfind("127.0.0.1:", 0), 0U) << VCR().Item(2)->Name();
    EXPECT_TRUE(address.text().isEmpty());
    EXPECT_EQ(recorder->Grid().RowCount(), 3);

    recorder->SourceTabs().setCurrentIndex(TfrmRecorder::rsHistory);
    const int dab = RowOf(stations, "DAB Test Service");
    ASSERT_GE(dab, 0);
    QTest::qWait(600); // past the click filter
    ClickRow(stations, dab);
    EXPECT_EQ(VCR().Count(), 3);
    EXPECT_TRUE(recorder->Message().contains("one service at a time"))
        << recorder->Message().toStdString();
    Screenshot(*recorder, "recorder-history.png");
    const int played = RowOf(stations, "Loopback FM");
    EXPECT_GE(played, 0); // what played is in the history too

    // Back to the directory: the browser's rows again.
    recorder->SourceTabs().setCurrentIndex(TfrmRecorder::rsDirectory);
    EXPECT_GE(RowOf(stations, "Loopback"), 0);

    // Every change is on disk soon, with the split switch.
    form.findChild<QAction*>("actSplit")->trigger();
    EXPECT_TRUE(WaitFor([&] {
        const std::string section = RecorderSection();
        return section.find(FServer.Url("/two")) != std::string::npos &&
               section.find(FServer.Url("/three")) != std::string::npos &&
               SettingsText().find(std::string(kKeyAutoSplit) + "=1") != std::string::npos;
    })) << SettingsText();
    recorder->DeleteRow(1);
    EXPECT_TRUE(WaitFor([&] {
        return RecorderSection().find(FServer.Url("/two")) == std::string::npos;
    })) << RecorderSection();
    form.findChild<QAction*>("actSplit")->trigger();

    // The mini player's lists have the same menu.
    form.RunCommand(TPlayerCommand::pcMiniPlayer);
    TfrmSmallPlayer* mini = form.SmallPlayer();
    ASSERT_TRUE(WaitFor([&] { return mini->isVisible(); }));
    mini->findChild<QToolButton*>("tabStations")->click();
    auto* miniList = mini->findChild<QTreeWidget*>("lvMain");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(miniList).contains("Loopback"); }));
    if (!RowTitles(miniList).contains("Loopback Two")) {
        QTreeWidgetItem* folder = miniList->findItems("Loopback", Qt::MatchExactly).value(0);
        QTest::mouseClick(miniList->viewport(), Qt::LeftButton, {},
                          miniList->visualItemRect(folder).center());
        ASSERT_TRUE(WaitFor([&] { return RowTitles(miniList).contains("Loopback Two"); }));
    }
    QTreeWidgetItem* miniTwo = miniList->findItems("Loopback Two", Qt::MatchExactly).value(0);
    emit miniList->customContextMenuRequested(miniList->visualItemRect(miniTwo).center());
    QMenu* miniMenu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        miniMenu = mini->findChild<QMenu*>("mnuStation");
        return miniMenu != nullptr && miniMenu->isVisible();
    }));
    miniMenu->findChild<QAction*>("mnuStationRecord")->trigger();
    miniMenu->close();
    EXPECT_GE(VCR().IndexOf(FServer.Url("/two")), 0);
    form.RunCommand(TPlayerCommand::pcDefaultPlayer);
    form.FormDestroy();
}
