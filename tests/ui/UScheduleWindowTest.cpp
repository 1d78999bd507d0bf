#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>

#include "core/USettings.h"
#include "player/UFavorites.h"
#include "player/USchedule.h"
#include "recording/UVCR.h"
#include "support/UQtTestHelpers.h"
#include "support/UScheduleClock.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"
#include "ui/windows/UMainForm.h"
#include "ui/windows/URecorderForm.h"
#include "ui/windows/USchedulePanel.h"

namespace {

namespace fs = std::filesystem;

std::string SettingsText() {
    std::ifstream in(GetIniFile().FileName());
    return {std::istreambuf_iterator<char>(in), {}};
}

void Click(QPushButton& button) {
    ASSERT_TRUE(button.isEnabled()) << button.objectName().toStdString();
    QTest::mouseClick(&button, Qt::LeftButton);
}

// Types a number into a spin box as a user does: all selected, then the digits.
void TypeNumber(QSpinBox& box, int value) {
    box.setFocus();
    box.selectAll();
    QTest::keyClicks(&box, QString::number(value));
}

int IndexOf(QComboBox& box, const QString& text) {
    return box.findText(text);
}

// Berlin time, a fake clock the program's schedules follow, a favourite on the loopback server
// and empty recorder lists; all undone afterwards.
class ScheduleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "the ffmpeg command is not available";
        }
        FBerlin.emplace();
        FClock = std::make_shared<TFakeClock>();
        FClock->FNow = Utc(2026, 3, 29, 3, 0); // 05:00, the morning the clock jumped
        SetScheduleClock(FClock);
        FServer.Handle("/one", IcyStream(std::make_shared<TStreamTitle>("Band - Tune"), 200));
        FFolder = fs::temp_directory_path() / ("tunelark-sched-" + std::to_string(::getpid()));
        fs::remove_all(FFolder);
        fs::create_directories(FFolder);
        ReleaseVCR();
        TIniFile& ini = GetIniFile();
        ini.EraseSection(kRecorderSection);
        ini.EraseSection("Schedules");
        ini.EraseSection("Alarm");
        ini.WriteString(kRecorderGeneral, kKeyRecordingDir, FFolder.string());
        TFavoriteList favorites;
        favorites.push_back(
            std::make_unique<TFavorite>(TFavorite{"Loopback FM", "", FServer.Url("/one"), ""}));
        SaveFavorites(ini, favorites);
        static_cast<void>(ini.UpdateFile());
    }
    void TearDown() override {
        ReleaseVCR();
        SetScheduleClock(nullptr);
        TIniFile& ini = GetIniFile();
        ini.EraseSection(kRecorderSection);
        ini.EraseSection("Schedules");
        ini.EraseSection("Alarm");
        SaveFavorites(ini, {});
        static_cast<void>(ini.UpdateFile());
        FBerlin.reset();
        std::error_code ignored;
        fs::remove_all(FFolder, ignored);
    }
    TSchedulePanel& OpenPanel(TfrmMain& form) {
        form.RunCommand(TPlayerCommand::pcRecorder);
        TfrmRecorder* recorder = form.Recorder();
        EXPECT_NE(recorder, nullptr);
        EXPECT_NE(recorder->SchedulePanel(), nullptr);
        return *recorder->SchedulePanel();
    }

    std::optional<TBerlinTime> FBerlin;
    std::shared_ptr<TFakeClock> FClock;
    TTestHttpServer FServer;
    fs::path FFolder;
};

} // namespace

// A user adds a daily recording of a favourite in the recorder window: it is listed and saved,
// records in the background at its time and ends on time; a coming the program did not see is
// reported in the window; an edit is listed and saved too.
TEST_F(ScheduleWindow, AScheduleAddedInTheRecorderWindowRecordsAndMissesAreReported) {
    TfrmMain form(CreateAudioEngine());
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 3000));
    TSchedulePanel& panel = OpenPanel(form);

    const int station = IndexOf(panel.Station(), "Loopback FM");
    ASSERT_GE(station, 0);
    panel.Station().setCurrentIndex(station);
    panel.Time().setTime(QTime(6, 0));
    TypeNumber(panel.Minutes(), 30);
    panel.Repeat().setCurrentIndex(static_cast<int>(TRepeat::Daily));
    EXPECT_FALSE(panel.Date().isEnabled());
    Click(panel.AddButton());
    EXPECT_FALSE(panel.Problem().isVisible());
    ASSERT_EQ(panel.List().count(), 1);
    EXPECT_EQ(panel.List().item(0)->text().toStdString(), "Loopback FM \u2013 Daily 06:00, 30 min");
    EXPECT_TRUE(WaitFor([&] { return SettingsText().find("06:00|30|1|") != std::string::npos; }))
        << SettingsText();

    // A schedule without a station is refused with the reason beside it.
    panel.Station().setCurrentIndex(-1);
    panel.Station().setEditText("");
    Click(panel.AddButton());
    EXPECT_TRUE(panel.Problem().isVisible());
    EXPECT_EQ(panel.List().count(), 1);

    // 06:01: the favourite records in the background.
    FClock->FNow = Utc(2026, 3, 29, 4, 1);
    ASSERT_TRUE(WaitFor([&] { return VCR().IndexOf(FServer.Url("/one")) >= 0; }));
    const auto recording = VCR().Item(VCR().IndexOf(FServer.Url("/one")));
    EXPECT_TRUE(WaitFor([&] { return recording->Recorded() > 0; }));
    form.Recorder()->Refresh();
    EXPECT_TRUE(panel.List().item(0)->text().endsWith("(recording)"));
    // 06:30: it ends, its files stay.
    FClock->FNow = Utc(2026, 3, 29, 4, 30);
    ASSERT_TRUE(WaitFor([&] { return VCR().Count() == 0; }));

    // The next day passes unseen (the machine slept): the window says so.
    FClock->FNow = Utc(2026, 3, 30, 6, 0);
    ASSERT_TRUE(WaitFor([&] {
        form.Recorder()->Refresh();
        return panel.Log().count() == 1;
    }));
    EXPECT_TRUE(panel.Log().item(0)->text().contains("Missed scheduled recording: Loopback FM at "
                                                     "2026-03-30 06:00"))
        << panel.Log().item(0)->text().toStdString();
    EXPECT_EQ(VCR().Count(), 0);

    // Edited: clicked in the list, changed, saved.
    QTest::mouseClick(panel.List().viewport(), Qt::LeftButton, {},
                      panel.List().visualItemRect(panel.List().item(0)).center());
    EXPECT_EQ(panel.Station().currentText().toStdString(), "Loopback FM");
    EXPECT_EQ(panel.Minutes().value(), 30);
    TypeNumber(panel.Minutes(), 45);
    panel.Repeat().setCurrentIndex(static_cast<int>(TRepeat::Weekdays));
    QTest::mouseClick(&panel.Day(1), Qt::LeftButton);
    QTest::mouseClick(&panel.Day(3), Qt::LeftButton);
    Click(panel.SaveButton());
    EXPECT_EQ(panel.List().item(0)->text().toStdString(),
              "Loopback FM \u2013 Mon Wed 06:00, 45 min");
    EXPECT_TRUE(WaitFor([&] { return SettingsText().find("06:00|45|2|10|") != std::string::npos; }))
        << SettingsText();
}

// The alarm, set in the window, rings at its time with the favourite from the loopback server
// and a volume that rises; Play/Pause (the desktop's media key) snoozes it, it rings again after
// the snooze, and Stop ends it. A station that fails gives way to the alarm tone.
TEST_F(ScheduleWindow, AlarmPlaysRisesSnoozesAndFallsBackToATone) {
    TfrmMain form(CreateAudioEngine());
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.Initialized(); }, 3000));
    form.Player().SetVolume(0.9F);
    TSchedulePanel& panel = OpenPanel(form);

    panel.AlarmOn().setChecked(true);
    panel.AlarmTime().setTime(QTime(7, 0));
    panel.AlarmStation().setCurrentIndex(IndexOf(panel.AlarmStation(), "Loopback FM"));
    TypeNumber(panel.AlarmRamp(), 60);
    TypeNumber(panel.AlarmVolume(), 80);
    Click(panel.AlarmSet());
    EXPECT_EQ(panel.AlarmState().text().toStdString(), "Next: 2026-03-29 07:00");
    EXPECT_FALSE(panel.Snooze().isEnabled());

    FClock->FNow = Utc(2026, 3, 29, 5, 0); // 07:00 summer time
    ASSERT_TRUE(WaitFor([&] {
        return form.Player().IsPlayback() && form.Player().Channel() != 0 &&
               form.Player().CurrentStation().Url == FServer.Url("/one");
    }));
    EXPECT_LT(form.Player().Volume(), 0.1F);
    FClock->FNow += 30;
    EXPECT_TRUE(WaitFor([&] { return std::abs(form.Player().Volume() - 0.4F) < 0.02F; }))
        << form.Player().Volume();
    form.Recorder()->Refresh();
    EXPECT_TRUE(panel.Snooze().isEnabled());
    EXPECT_EQ(panel.AlarmState().text().toStdString(), "Ringing");

    form.RunCommand(TPlayerCommand::pcPlayPause);
    EXPECT_FALSE(form.Commands().State(TPlayerCommand::pcAlarmSnooze).Enabled);
    EXPECT_TRUE(form.Commands().State(TPlayerCommand::pcAlarmStop).Enabled);
    EXPECT_TRUE(WaitFor([&] { return !form.Player().IsPlayback(); }));
    EXPECT_FLOAT_EQ(form.Player().Volume(), 0.9F); // the user's volume again
    form.Recorder()->Refresh();
    EXPECT_EQ(panel.AlarmState().text().toStdString(), "Snoozed until 2026-03-29 07:09");

    FClock->FNow += 9 * 60;
    ASSERT_TRUE(WaitFor([&] { return form.Player().IsPlayback(); }));
    Click(panel.StopAlarm());
    EXPECT_TRUE(WaitFor([&] { return !form.Player().IsPlayback(); }));
    EXPECT_FALSE(form.Commands().State(TPlayerCommand::pcAlarmStop).Enabled);

    // The next morning the station is gone: the tone plays instead.
    panel.AlarmStation().setCurrentIndex(-1);
    panel.AlarmStation().setEditText(QString::fromStdString(FServer.Url("/gone")));
    Click(panel.AlarmSet());
    FClock->FNow = Utc(2026, 3, 30, 5, 0);
    ASSERT_TRUE(
        WaitFor([&] { return form.Player().StreamFailed() || form.Player().IsPlayback(); }, 20000));
    EXPECT_TRUE(WaitFor(
        [&] {
            form.Recorder()->Refresh();
            return form.Player().IsPlayback() && form.Player().Channel() != 0 &&
                   panel.AlarmState().text().contains("alarm tone");
        },
        20000))
        << panel.AlarmState().text().toStdString();
    form.RunCommand(TPlayerCommand::pcStop);
    EXPECT_TRUE(WaitFor([&] { return !form.Player().IsPlayback(); }));
}
