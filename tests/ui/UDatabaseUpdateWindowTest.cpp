#include <filesystem>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "directory/UVirtualTree.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "ui/windows/UMainForm.h"

namespace {

namespace fs = std::filesystem;

std::string TreeBytes(const std::string& folderCaption) {
    TVirtualTree tree("Server Directory");
    PVirtualNode folder = tree.Add(tree.Root());
    folder->Caption = folderCaption;
    PVirtualNode station = tree.Add(folder);
    station->Caption = "Somewhere FM";
    station->Url = "http://127.0.0.1:1/none";
    const auto bytes = tree.SaveToBytes();
    return {bytes.begin(), bytes.end()};
}

// Answers the update question with the given button as soon as it shows.
void AnswerUpdateQuestion(const char* button) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, button] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* answer = modal->findChild<QPushButton*>(button)) {
                timer->stop();
                timer->deleteLater();
                answer->click();
            }
        }
    });
    timer->start(20);
}

class DatabaseUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        TIniFile& ini = GetIniFile();
        ini.WriteString(kSettingServerHost.Section, kSettingServerHost.Key, FServer.Url(""));
        ini.WriteString(kSettingServerVersion.Section, kSettingServerVersion.Key, "28.06.2017");
        FUpdateDb = fs::path(GetConfigDir()) / "update.db";
        fs::remove(FUpdateDb);
    }
    void TearDown() override {
        TIniFile& ini = GetIniFile();
        ini.DeleteKey(kSettingServerHost.Section, kSettingServerHost.Key);
        ini.DeleteKey(kSettingServerVersion.Section, kSettingServerVersion.Key);
        std::error_code ignored;
        fs::remove(FUpdateDb, ignored);
    }

    TTestHttpServer FServer;
    fs::path FUpdateDb;
};

TEST_F(DatabaseUpdate, YesInstallsTheNewerDatabaseAndShowsItsRoot) {
    TTestReply version;
    version.Body = "29.06.2017";
    FServer.Reply("/Quarn/update.txt", version);
    TTestReply database;
    database.Body = TreeBytes("Fresh Folder");
    FServer.Reply("/Quarn/update.db", database);

    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Countries"); }));
    auto* update = form.findChild<QAction*>("mnuUpdate");
    ASSERT_TRUE(update->isEnabled());
    AnswerUpdateQuestion("btnYes");
    update->trigger();
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list) == QStringList{"Fresh Folder"}; }));
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingServerVersion), "29.06.2017");
    EXPECT_TRUE(fs::exists(FUpdateDb));
    form.FormDestroy();
}

TEST_F(DatabaseUpdate, BrokenDownloadKeepsTheDirectoryInUse) {
    TTestReply version;
    version.Body = "30.06.2017";
    FServer.Reply("/Quarn/update.txt", version);
    TTestReply cut;
    cut.Body = TreeBytes("Never Shown").substr(0, 20);
    cut.ContentLength = 400; // the connection ends early
    FServer.Reply("/Quarn/update.db", cut);

    TfrmMain form(nullptr);
    form.show();
    auto* list = form.findChild<QTreeWidget*>("tvMain");
    ASSERT_TRUE(WaitFor([&] { return RowTitles(list).contains("Countries"); }));
    auto* update = form.findChild<QAction*>("mnuUpdate");
    AnswerUpdateQuestion("btnYes");
    update->trigger();
    ASSERT_TRUE(WaitFor([&] { return FServer.RequestCount("/Quarn/update.db") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return update->isEnabled(); }));
    EXPECT_TRUE(RowTitles(list).contains("Countries"));
    EXPECT_FALSE(fs::exists(FUpdateDb));
    EXPECT_EQ(ReadSetting(GetIniFile(), kSettingServerVersion), "28.06.2017");
    form.FormDestroy();
}

} // namespace
