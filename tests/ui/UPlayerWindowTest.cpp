#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "engine/UAudioEngine.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "directory/UVirtualTree.h"
#include "support/UQtTestHelpers.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/UMainForm.h"
#include "ui/UScrollLabel.h"

namespace {

namespace fs = std::filesystem;

// A downloaded database ("update.db") with one folder holding a station on the loopback server.
class TLocalDatabase {
public:
    explicit TLocalDatabase(const std::string& streamUrl) {
        TVirtualTree tree("Local Directory");
        PVirtualNode folder = tree.Add(tree.Root());
        folder->Caption = "Loopback";
        PVirtualNode station = tree.Add(folder);
        station->Caption = "Loopback FM";
        station->Url = streamUrl;
        station->Description = "Test tones";
        FPath = fs::path(GetConfigDir()) / "update.db";
        std::ofstream out(FPath, std::ios::binary);
        tree.SaveToStream(out);
    }
    ~TLocalDatabase() {
        std::error_code ignored;
        fs::remove(FPath, ignored);
    }

private:
    fs::path FPath;
};

TEST(PlayerWindow, PlaysAStationQuitsSavingAndRestoresItOnTheFirstTick) {
    if (TestMp3Bytes().empty()) {
        GTEST_SKIP() << "the ffmpeg command is not available";
    }
    TTestHttpServer server;
    auto title = std::make_shared<TStreamTitle>("Test Artist - First Song");
    server.Handle("/live", IcyStream(title, 30));
    TLocalDatabase database(server.Url("/live"));
    {
        TfrmMain form(CreateAudioEngine());
        form.show();
        auto* list = form.findChild<QTreeWidget*>("tvMain");
        ASSERT_TRUE(WaitFor([&] { return RowTitles(list) == QStringList{"Loopback"}; }));
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return RowTitles(list) == QStringList{"Loopback FM"}; }));
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_Return);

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

} // namespace
