#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/UIniFile.h"

class TVCR;

// Scheduled recordings and the wake-up alarm. Times of day are local: the process's time zone
// (TZ) decides, through mktime and localtime_r, so daylight-saving changes are followed. A time
// of day the clock skips begins as much later as the clock jumps (02:30 becomes 03:30 when the
// clock goes from 02:00 to 03:00); a time of day that comes twice (when the clock goes back)
// begins at its first coming.
// Everything here runs on the UI thread.

// The present time; tests give a clock they move themselves.
class IClock {
public:
    virtual ~IClock() = default;
    [[nodiscard]] virtual std::time_t Now() const = 0;
};

class TSystemClock final : public IClock {
public:
    [[nodiscard]] std::time_t Now() const override { return std::time(nullptr); }
};

// The clock the program's schedules and alarm follow: the system's unless a test installed
// its own (before the player session starts). UI thread.
[[nodiscard]] const IClock& ScheduleClock();
void SetScheduleClock(std::shared_ptr<IClock> clock);

// The instant of hour:minute on the local day year-month-day (month 1..12), as above.
[[nodiscard]] std::optional<std::time_t> LocalTime(int year, int month, int day, int hour,
                                                   int minute);
// "YYYY-MM-DD HH:MM" of a time in the local zone.
[[nodiscard]] std::string LocalText(std::time_t time);

enum class TRepeat : std::uint8_t { Once, Daily, Weekdays };

// Weekday bits: bit 0 Sunday ... bit 6 Saturday (the numbering of tm_wday).
inline constexpr std::uint8_t kEveryDay = 0x7F;
inline constexpr std::uint8_t kMondayToFriday = 0x3E;

// "Record station from HH:MM for N minutes", once (on Date), daily or on chosen weekdays.
struct TRecordingSchedule {
    std::string Station;
    std::string Url;
    int Hour = 0;
    int Minute = 0;
    int Minutes = 60;
    TRepeat Repeat = TRepeat::Once;
    std::uint8_t Weekdays = 0;
    std::string Date; // "YYYY-MM-DD", for Once

    // Kept with the schedule: the start of the last coming dealt with (recorded or reported as
    // missed; nothing before it is looked at again), and whether its recording runs now.
    std::time_t Handled = 0;
    bool Recording = false;
    // The recorder's row was added for it (not there before): it goes when recording ends.
    bool AddedRow = false;

    bool operator==(const TRecordingSchedule&) const = default;
};

// Starts of the comings of schedule after after and up to until, oldest first.
[[nodiscard]] std::vector<std::time_t> ScheduleStarts(const TRecordingSchedule& schedule,
                                                      std::time_t after, std::time_t until);
// For the list: "Daily 06:30, 60 min", "Mon Wed 22:00, 30 min", "2026-03-29 02:30, 45 min".
[[nodiscard]] std::string ScheduleText(const TRecordingSchedule& schedule);
// A schedule that can be kept: a station address, a time of day, 1 .. 1440 minutes, a valid
// date for Once and at least one weekday for Weekdays. Empty when fine, else why not.
[[nodiscard]] std::string ScheduleProblem(const TRecordingSchedule& schedule);

// The list of scheduled recordings, saved in the settings ("Schedules"), and what is due.
// Recordings run through the background recorder: a coming that starts adds its station to the
// recorder's list (unless it is there already), and the row goes again when the last schedule
// that wanted it ends. Comings that passed while the program did not run (or while the machine
// slept) are reported, never dropped in silence; one that is still running when seen starts
// late and records the rest. Schedules of different stations that overlap all record.
class TSchedule {
public:
    // Reads the saved schedules; the recordings go to vcr. Both must outlive this object.
    TSchedule(const IClock& clock, TIniFile& ini, TVCR& vcr);

    [[nodiscard]] const std::vector<TRecordingSchedule>& Items() const { return FItems; }
    // Adds (or, with index, replaces) a schedule; comings before now are not looked at. False
    // with problem set when the schedule cannot be kept.
    bool Add(TRecordingSchedule schedule, std::string& problem);
    bool Replace(std::size_t index, TRecordingSchedule schedule, std::string& problem);
    // Removes a schedule; its running recording ends.
    void Remove(std::size_t index);
    // Whether the schedule's recording runs now.
    [[nodiscard]] bool IsRecording(std::size_t index) const;

    // Receives what the user should read: missed comings, recordings that could not start.
    void SetMessageSink(std::function<void(const std::string&)> sink) {
        FMessage = std::move(sink);
    }
    // Called when the list or a schedule's state changed (the window lists again).
    void SetOnChange(std::function<void()> onChange) { FOnChange = std::move(onChange); }

    // Starts and ends the recordings due now and reports missed comings. Called every few
    // seconds and at start.
    void Check();
    // Counts the changes of the list and of the schedules' state.
    [[nodiscard]] std::size_t Version() const { return FVersion; }
    // What was reported so far (the latest kLogLines), for a window opened later.
    [[nodiscard]] const std::vector<std::string>& Log() const { return FLog; }
    static constexpr std::size_t kLogLines = 50;

    void Save();

private:
    void Load();
    void EndRecording(std::size_t index);
    void Report(const std::string& text);
    void Changed();

    const IClock& FClock;
    TIniFile& FIni;
    TVCR& FVCR;
    std::vector<TRecordingSchedule> FItems;
    std::function<void(const std::string&)> FMessage;
    std::function<void()> FOnChange;
    std::vector<std::string> FLog;
    std::size_t FVersion = 0;
};

// The wake-up alarm: at HH:MM (every day, or on chosen weekdays) it plays a station with the
// volume rising from silence to Volume over RampSeconds. Snooze silences it for SnoozeMinutes;
// Stop ends it until the next day. Kept in the settings ("Alarm").
struct TAlarmSettings {
    bool Enabled = false;
    int Hour = 7;
    int Minute = 0;
    std::uint8_t Weekdays = kEveryDay;
    std::string Station;
    std::string Url;
    int RampSeconds = 60;
    int Volume = 80; // percent
    int SnoozeMinutes = 9;
    bool operator==(const TAlarmSettings&) const = default;
};

class TAlarm {
public:
    enum class TState : std::uint8_t { Idle, Ringing, Snoozed };
    enum class TAction : std::uint8_t { None, Play };
    // An alarm seen this late (the program started or the machine woke after it) still rings.
    static constexpr std::time_t kLateLimit = 30 * 60;

    TAlarm(const IClock& clock, TIniFile& ini);

    [[nodiscard]] const TAlarmSettings& Settings() const { return FSettings; }
    // Keeps new settings; a ringing alarm goes on.
    void SetSettings(const TAlarmSettings& settings);

    // Play when the alarm (or the end of a snooze) is due now. Called every few seconds.
    [[nodiscard]] TAction Check();
    void Snooze();
    void Stop();
    [[nodiscard]] TState State() const { return FState; }
    // Volume in percent for now while ringing: from 0 at the ring's start to Volume after
    // RampSeconds.
    [[nodiscard]] int VolumeNow() const;
    // Seconds since the present ring began; 0 when not ringing.
    [[nodiscard]] std::time_t RingingFor() const;
    // The next time the alarm rings (after a snooze: its end); nullopt when off.
    [[nodiscard]] std::optional<std::time_t> Next() const;

private:
    void Save();

    const IClock& FClock;
    TIniFile& FIni;
    TAlarmSettings FSettings;
    TState FState = TState::Idle;
    std::time_t FHandled = 0; // the last alarm time dealt with
    std::time_t FRingStart = 0;
    std::time_t FSnoozeEnd = 0;
};
