#include "player/USchedule.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/UIniFile.h"
#include "recording/UVCR.h"
#include "support/UScheduleClock.h"
#include "support/UTestFiles.h"
#include "support/UTestHttpServer.h"
#include "support/UTestStreams.h"

namespace {

namespace fs = std::filesystem;

TRecordingSchedule Daily(int hour, int minute, int minutes) {
    TRecordingSchedule s;
    s.Station = "S";
    s.Url = "http://127.0.0.1:1/s";
    s.Hour = hour;
    s.Minute = minute;
    s.Minutes = minutes;
    s.Repeat = TRepeat::Daily;
    return s;
}

} // namespace

// Local times of day on the days the clock changes: a skipped time begins as much later as
// the jump, a doubled one at its first coming.
TEST(Schedule, LocalTimesFollowDaylightSaving) {
    const TBerlinTime berlin;
    struct TCase {
        const char* Name;
        int Month, Day, Hour, Minute;
        std::time_t Utc;
    };
    for (const TCase& c : {TCase{"winter", 1, 15, 12, 0, Utc(2026, 1, 15, 11, 0)},
                           TCase{"summer", 6, 1, 12, 0, Utc(2026, 6, 1, 10, 0)},
                           TCase{"before the jump", 3, 29, 1, 59, Utc(2026, 3, 29, 0, 59)},
                           TCase{"skipped", 3, 29, 2, 30, Utc(2026, 3, 29, 1, 30)},
                           TCase{"after the jump", 3, 29, 3, 0, Utc(2026, 3, 29, 1, 0)},
                           TCase{"doubled", 10, 25, 2, 30, Utc(2026, 10, 25, 0, 30)},
                           TCase{"after going back", 10, 25, 3, 0, Utc(2026, 10, 25, 2, 0)}}) {
        EXPECT_EQ(LocalTime(2026, c.Month, c.Day, c.Hour, c.Minute), c.Utc) << c.Name;
    }
    EXPECT_EQ(LocalText(Utc(2026, 10, 25, 1, 30)), "2026-10-25 02:30"); // the second coming
}

// A daily schedule comes once a day at the same local time, 23 hours apart over the spring
// change and 25 over the autumn one, and never twice on the day 02:30 comes twice.
TEST(Schedule, DailyStartsAcrossTheChanges) {
    const TBerlinTime berlin;
    const auto spring =
        ScheduleStarts(Daily(6, 0, 30), Utc(2026, 3, 27, 12, 0), Utc(2026, 3, 30, 12, 0));
    EXPECT_EQ(spring, (std::vector<std::time_t>{Utc(2026, 3, 28, 5, 0), Utc(2026, 3, 29, 4, 0),
                                                Utc(2026, 3, 30, 4, 0)}));
    const auto autumn =
        ScheduleStarts(Daily(2, 30, 30), Utc(2026, 10, 23, 12, 0), Utc(2026, 10, 26, 12, 0));
    EXPECT_EQ(autumn, (std::vector<std::time_t>{Utc(2026, 10, 24, 0, 30), Utc(2026, 10, 25, 0, 30),
                                                Utc(2026, 10, 26, 1, 30)}));
    // Weekdays: Monday and Friday of the week of 2026-03-23 only.
    TRecordingSchedule weekdays = Daily(22, 0, 60);
    weekdays.Repeat = TRepeat::Weekdays;
    weekdays.Weekdays = (1U << 1) | (1U << 5);
    EXPECT_EQ(ScheduleStarts(weekdays, Utc(2026, 3, 22, 0, 0), Utc(2026, 3, 29, 0, 0)),
              (std::vector<std::time_t>{Utc(2026, 3, 23, 21, 0), Utc(2026, 3, 27, 21, 0)}));
    EXPECT_EQ(ScheduleText(weekdays), "Mon Fri 22:00, 60 min");
    TRecordingSchedule once = Daily(2, 30, 45);
    once.Repeat = TRepeat::Once;
    once.Date = "2026-03-29";
    EXPECT_EQ(ScheduleStarts(once, Utc(2026, 3, 1, 0, 0), Utc(2026, 4, 1, 0, 0)),
              (std::vector<std::time_t>{Utc(2026, 3, 29, 1, 30)}));
}

TEST(Schedule, RefusesSchedulesThatCannotBeKept) {
    struct TCase {
        const char* Name;
        TRecordingSchedule Schedule;
    };
    std::vector<TCase> cases;
    TRecordingSchedule s = Daily(6, 0, 30);
    s.Url.clear();
    cases.push_back({"no station", s});
    s = Daily(24, 0, 30);
    cases.push_back({"hour", s});
    s = Daily(6, 0, 0);
    cases.push_back({"no minutes", s});
    s = Daily(6, 0, 1441);
    cases.push_back({"over a day", s});
    s.Minutes = 30;
    s.Repeat = TRepeat::Once;
    s.Date = "2026-02-30";
    cases.push_back({"no such day", s});
    s.Date = "tomorrow";
    cases.push_back({"not a date", s});
    s.Repeat = TRepeat::Weekdays;
    s.Weekdays = 0;
    cases.push_back({"no weekday", s});
    for (const TCase& c : cases) {
        EXPECT_NE(ScheduleProblem(c.Schedule), "") << c.Name;
    }
    EXPECT_EQ(ScheduleProblem(Daily(23, 59, 1440)), "");
}

class ScheduleRecording : public ::testing::Test {
protected:
    void SetUp() override {
        if (TestMp3Bytes().empty()) {
            GTEST_SKIP() << "ffmpeg missing";
        }
        FBase = fs::temp_directory_path() /
                ("tunelark-schedule-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FBase);
        fs::create_directories(FBase / "rec");
        FIni = std::make_unique<TIniFile>(FBase / "tunelark.ini");
        FIni->WriteString(kRecorderGeneral, kKeyRecordingDir, (FBase / "rec").string());
        FVCR = std::make_unique<TVCR>(*FIni, (FBase / "music").string());
        for (const char* path : {"/a", "/b", "/c"}) {
            FServer.Handle(path, IcyStream(std::make_shared<TStreamTitle>("X - Y"), 1000));
        }
    }
    void TearDown() override {
        FVCR.reset();
        FIni.reset();
        fs::remove_all(FBase);
    }
    TRecordingSchedule Station(const std::string& path, int hour, int minute, int minutes) {
        TRecordingSchedule s = Daily(hour, minute, minutes);
        s.Station = "Station " + path.substr(1);
        s.Url = FServer.Url(path);
        return s;
    }

    const TBerlinTime FBerlin;
    TFakeClock FClock;
    fs::path FBase;
    std::unique_ptr<TIniFile> FIni;
    std::unique_ptr<TVCR> FVCR;
    TTestHttpServer FServer;
};

// Two stations whose times overlap both record in the background and each row goes when its
// schedule ends; a station the user records already keeps its row.
TEST_F(ScheduleRecording, OverlappingSchedulesOfDifferentStationsBothRecord) {
    FClock.FNow = Utc(2026, 3, 29, 3, 0); // 05:00 local, the day the clock jumped
    TSchedule schedule(FClock, *FIni, *FVCR);
    std::vector<std::string> messages;
    schedule.SetMessageSink([&](const std::string& text) { messages.push_back(text); });
    std::string problem;
    ASSERT_TRUE(schedule.Add(Station("/a", 6, 0, 30), problem)) << problem;
    ASSERT_TRUE(schedule.Add(Station("/b", 6, 15, 30), problem)) << problem;
    ASSERT_TRUE(FVCR->Add("Mine", "", FServer.Url("/c")));
    ASSERT_TRUE(schedule.Add(Station("/c", 6, 0, 20), problem)) << problem;

    FClock.FNow = Utc(2026, 3, 29, 3, 59); // 05:59
    schedule.Check();
    EXPECT_EQ(FVCR->Count(), 1);
    FClock.FNow = Utc(2026, 3, 29, 4, 16); // 06:16: all three run
    schedule.Check();
    ASSERT_EQ(FVCR->Count(), 3);
    EXPECT_TRUE(schedule.IsRecording(0) && schedule.IsRecording(1) && schedule.IsRecording(2));
    const auto a = FVCR->Item(FVCR->IndexOf(FServer.Url("/a")));
    const auto b = FVCR->Item(FVCR->IndexOf(FServer.Url("/b")));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(WaitUntil([&] { return a->Recorded() > 0 && b->Recorded() > 0; }));

    FClock.FNow = Utc(2026, 3, 29, 4, 31); // 06:31: /a and the user's /c schedule ended
    schedule.Check();
    EXPECT_EQ(FVCR->IndexOf(FServer.Url("/a")), -1);
    EXPECT_GE(FVCR->IndexOf(FServer.Url("/b")), 0);
    EXPECT_GE(FVCR->IndexOf(FServer.Url("/c")), 0); // the user's row stays
    FClock.FNow = Utc(2026, 3, 29, 4, 46);
    schedule.Check();
    EXPECT_EQ(FVCR->Count(), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(schedule.IsRecording(0) || schedule.IsRecording(1) || schedule.IsRecording(2));
}

// Comings that passed while the program did not run are reported, each one; the one still
// running when the program starts records the rest. The state survives a restart.
TEST_F(ScheduleRecording, MissedComingsAreReportedAndARunningOneStartsLate) {
    FClock.FNow = Utc(2026, 10, 23, 12, 0);
    {
        TSchedule schedule(FClock, *FIni, *FVCR);
        std::string problem;
        ASSERT_TRUE(schedule.Add(Station("/a", 2, 30, 60), problem)) << problem;
    }
    // The program starts again on 10-26 at 03:00 local: the comings of the 24th and 25th passed
    // (the 25th's 02:30 came twice, and is one coming), the 26th's runs until 03:30.
    FClock.FNow = Utc(2026, 10, 26, 2, 0);
    TSchedule schedule(FClock, *FIni, *FVCR);
    ASSERT_EQ(schedule.Items().size(), 1U);
    std::vector<std::string> messages;
    schedule.SetMessageSink([&](const std::string& text) { messages.push_back(text); });
    schedule.Check();
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_NE(messages[0].find("Station a at 2026-10-24 02:30"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("2026-10-25 02:30"), std::string::npos) << messages[1];
    EXPECT_TRUE(schedule.IsRecording(0));
    EXPECT_EQ(FVCR->Count(), 1);
    schedule.Check(); // nothing is reported twice
    EXPECT_EQ(messages.size(), 2U);
    {
        // Restarted while recording: the schedule knows its row and ends it on time.
        TSchedule again(FClock, *FIni, *FVCR);
        EXPECT_TRUE(again.IsRecording(0));
        FClock.FNow = Utc(2026, 10, 26, 2, 31);
        again.Check();
        EXPECT_EQ(FVCR->Count(), 0);
    }
}

// The alarm rings at its local time on its weekdays, with a volume that rises, snoozes and
// rings again, and stops until its next day; one seen much later does not ring.
TEST(Alarm, RingsRisesSnoozesAndStopsInLocalTime) {
    const TBerlinTime berlin;
    const fs::path file =
        fs::temp_directory_path() / ("tunelark-alarm-" + std::to_string(::getpid()) + ".ini");
    fs::remove(file);
    TIniFile ini(file);
    TFakeClock clock;
    clock.FNow = Utc(2026, 3, 28, 12, 0); // Saturday
    TAlarm alarm(clock, ini);
    TAlarmSettings settings;
    settings.Enabled = true;
    settings.Hour = 7;
    settings.Minute = 0;
    settings.Weekdays = (1U << 0) | (1U << 1); // Sunday and Monday
    settings.Url = "http://127.0.0.1:1/wake";
    settings.RampSeconds = 60;
    settings.Volume = 80;
    settings.SnoozeMinutes = 9;
    alarm.SetSettings(settings);
    EXPECT_EQ(alarm.Next(), Utc(2026, 3, 29, 5, 0)); // 07:00 summer time

    clock.FNow = Utc(2026, 3, 29, 4, 59);
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::None);
    clock.FNow = Utc(2026, 3, 29, 5, 0);
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::Play);
    EXPECT_EQ(alarm.State(), TAlarm::TState::Ringing);
    EXPECT_EQ(alarm.VolumeNow(), 0);
    clock.FNow += 30;
    EXPECT_EQ(alarm.VolumeNow(), 40);
    clock.FNow += 60;
    EXPECT_EQ(alarm.VolumeNow(), 80);
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::None);

    alarm.Snooze();
    EXPECT_EQ(alarm.State(), TAlarm::TState::Snoozed);
    EXPECT_EQ(alarm.VolumeNow(), 0);
    clock.FNow += 8 * 60;
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::None);
    clock.FNow += 60;
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::Play);
    EXPECT_EQ(alarm.VolumeNow(), 0); // rises again
    alarm.Stop();
    EXPECT_EQ(alarm.State(), TAlarm::TState::Idle);
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::None);

    // Monday is the next day; Tuesday is not an alarm day. A program started an hour after
    // the alarm does not ring.
    EXPECT_EQ(alarm.Next(), Utc(2026, 3, 30, 5, 0));
    clock.FNow = Utc(2026, 3, 30, 6, 0);
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::None);
    clock.FNow = Utc(2026, 3, 31, 5, 0);
    EXPECT_EQ(alarm.Check(), TAlarm::TAction::None);

    // Kept in the settings.
    TAlarm reread(clock, ini);
    EXPECT_EQ(reread.Settings(), alarm.Settings());
    fs::remove(file);
}
