/*
 * Turns recording schedules and an alarm into actions at local clock times. LocalTime and
 * ScheduleStarts find the comings of a daily or weekday schedule between two instants, handling
 * repeated and skipped local times. Schedules are stored as '|'-separated lines under keys "0",
 * "1" … of the Schedules section. TSchedule loads them at construction, rewrites the whole section
 * after each change, and on each Check starts recordings through TVCR, ends them after their
 * length and reports missed comings. Each schedule's Handled marks the last coming dealt with, so
 * no coming is acted on twice. TAlarm keeps its settings and Handled in the Alarm section and
 * moves between Idle, Ringing and Snoozed through Check, Snooze and Stop.
 */
#include "player/USchedule.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "core/UTrace.h"
#include "recording/UVCR.h"

namespace {

// Sections of the settings file: a list section (keys "0", "1" ...) and the alarm's.
constexpr std::string_view kSectionSchedules = "Schedules";
constexpr std::string_view kSectionAlarm = "Alarm";
constexpr std::time_t kDay = 24 * 60 * 60;
// Comings looked for at most this far back: a schedule untouched for longer reports only these.
constexpr std::time_t kLookBack = 40 * kDay;
// Indexed by tm_wday (0 is Sunday); bit n of a Weekdays mask stands for the same day.
constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// tm_year counts from 1900 and tm_mon from 0, so the civil values are shifted before comparing.
bool SameMinute(const std::tm& local, int year, int month, int day, int hour, int minute) {
    return local.tm_year == year - 1900 && local.tm_mon == month - 1 && local.tm_mday == day &&
           local.tm_hour == hour && local.tm_min == minute;
}

// The local date of time at noon, normalised (weekday filled in).
std::tm LocalDay(std::time_t time) {
    std::tm day{};
    localtime_r(&time, &day);
    day.tm_hour = 12;
    day.tm_min = 0;
    day.tm_sec = 0;
    // With tm_isdst at -1, mktime decides DST itself and fills tm_wday and tm_yday, which
    // ScheduleStarts reads.
    day.tm_isdst = -1;
    std::mktime(&day);
    return day;
}

bool ParseDate(std::string_view text, int& year, int& month, int& day) {
    // The %c below converts only when a character follows the day. The count then becomes 4 and
    // the text is rejected, e.g. "2026-3-07x" is still 10 long but fails.
    if (text.size() != 10) {
        return false;
    }
    char tail = 0;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    // Rejects 2026-02-30 and the like: the day must survive normalisation.
    const auto at = LocalTime(year, month, day, 12, 0);
    if (!at) {
        return false;
    }
    std::tm local{};
    localtime_r(&*at, &local);
    return local.tm_mday == day && local.tm_mon == month - 1;
}

std::string TwoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// '|' separates the saved fields; '%' and '|' inside a field are written as %25 and %7C.
std::string Escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // '%' is escaped too, so a literal "%7C" in a field survives: it saves as "%257C" and
        // loads back as "%7C".
        out += c == '%' ? "%25" : c == '|' ? "%7C" : std::string(1, c);
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    // Any other '%' sequence is copied unchanged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && text.substr(i, 3) == "%25") {
            out += '%';
            i += 2;
        } else if (text[i] == '%' && text.substr(i, 3) == "%7C") {
            out += '|';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> SplitFields(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (true) {
        // Splitting happens before unescaping, so escaped bars never split. "a||b" gives three
        // fields with an empty middle one, and text without '|' gives one field.
        const std::size_t bar = text.find('|', at);
        fields.push_back(Unescape(text.substr(at, bar - at)));
        if (bar == std::string_view::npos) {
            return fields;
        }
        at = bar + 1;
    }
}

std::int64_t ToInt(const std::string& text, std::int64_t fallback) {
    try {
        std::size_t used = 0;
        // Only a string that is a whole number is taken; "12x", empty text and out-of-range values
        // give the fallback.
        const long long value = std::stoll(text, &used);
        return used == text.size() ? value : fallback;
    } catch (...) {
        return fallback;
    }
}

std::string SaveText(const TRecordingSchedule& s) {
    // The field order must match LoadText's indexes: time, Minutes, Repeat, Weekdays, Date,
    // Handled, Recording, AddedRow, Url, Station.
    return TwoDigits(s.Hour) + ":" + TwoDigits(s.Minute) + "|" + std::to_string(s.Minutes) + "|" +
           std::to_string(static_cast<int>(s.Repeat)) + "|" + std::to_string(s.Weekdays) + "|" +
           Escape(s.Date) + "|" + std::to_string(static_cast<long long>(s.Handled)) + "|" +
           (s.Recording ? "1" : "0") + "|" + (s.AddedRow ? "1" : "0") + "|" + Escape(s.Url) + "|" +
           Escape(s.Station);
}

std::optional<TRecordingSchedule> LoadText(const std::string& text) {
    const std::vector<std::string> f = SplitFields(text);
    // Any line without exactly ten fields or without an "HH:MM" first field is dropped.
    if (f.size() != 10 || f[0].size() != 5 || f[0][2] != ':') {
        return std::nullopt;
    }
    TRecordingSchedule s;
    // Unreadable digits become -1 (or 0 for Minutes), which ScheduleProblem below rejects.
    s.Hour = static_cast<int>(ToInt(f[0].substr(0, 2), -1));
    s.Minute = static_cast<int>(ToInt(f[0].substr(3), -1));
    s.Minutes = static_cast<int>(ToInt(f[1], 0));
    const auto repeat = ToInt(f[2], -1);
    if (repeat < 0 || repeat > static_cast<int>(TRepeat::Weekdays)) {
        return std::nullopt;
    }
    s.Repeat = static_cast<TRepeat>(repeat);
    s.Weekdays = static_cast<std::uint8_t>(ToInt(f[3], 0) & kEveryDay);
    s.Date = f[4];
    s.Handled = static_cast<std::time_t>(ToInt(f[5], 0));
    s.Recording = f[6] == "1";
    s.AddedRow = f[7] == "1";
    s.Url = f[8];
    s.Station = f[9];
    if (!ScheduleProblem(s).empty()) {
        return std::nullopt;
    }
    return s;
}

std::shared_ptr<IClock>& ClockSlot() {
    // The static keeps the current clock alive. A reference from ScheduleClock should not be held
    // past a SetScheduleClock that may release the old clock.
    static std::shared_ptr<IClock> clock = std::make_shared<TSystemClock>();
    return clock;
}

} // namespace

const IClock& ScheduleClock() {
    return *ClockSlot();
}

void SetScheduleClock(std::shared_ptr<IClock> clock) {
    // A null clock restores the system clock instead of leaving the slot empty.
    ClockSlot() = clock ? std::move(clock) : std::make_shared<TSystemClock>();
}

std::optional<std::time_t> LocalTime(int year, int month, int day, int hour, int minute) {
    std::optional<std::time_t> match;
    std::optional<std::time_t> later;
    // mktime obeys the given DST flag even when it is wrong for that date, so one try can land an
    // hour off. Such a result fails SameMinute and counts only when no try matches. On a fall-back
    // night a repeated 02:30 matches in both tries and the earlier instant wins. The result is
    // empty only when mktime fails both times.
    for (const int dst : {0, 1}) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_isdst = dst;
        const std::time_t at = std::mktime(&t);
        if (at == static_cast<std::time_t>(-1)) {
            continue;
        }
        std::tm local{};
        localtime_r(&at, &local);
        if (SameMinute(local, year, month, day, hour, minute)) {
            match = match ? std::min(*match, at) : at; // twice: the first coming
        } else {
            later = later ? std::max(*later, at) : at; // skipped: as much later as the jump
        }
    }
    return match ? match : later;
}

std::string LocalText(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char buffer[32] = {};
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local);
    return buffer;
}

// Returns the comings in (after, until], ascending.
std::vector<std::time_t> ScheduleStarts(const TRecordingSchedule& schedule, std::time_t after,
                                        std::time_t until) {
    std::vector<std::time_t> starts;
    if (until <= after) {
        return starts;
    }
    // For example, a schedule last handled 100 days ago yields only the comings of the last 40
    // days.
    after = std::max(after, until - kLookBack);
    if (schedule.Repeat == TRepeat::Once) {
        int year = 0;
        int month = 0;
        int day = 0;
        if (ParseDate(schedule.Date, year, month, day)) {
            if (const auto at = LocalTime(year, month, day, schedule.Hour, schedule.Minute);
                at && *at > after && *at <= until) {
                starts.push_back(*at);
            }
        }
        return starts;
    }
    // Daily uses every weekday bit; Weekdays uses the user's mask.
    const std::uint8_t days = schedule.Repeat == TRepeat::Daily ? kEveryDay : schedule.Weekdays;
    // From the day before after's (a skipped time may move past midnight) to until's day.
    std::tm day = LocalDay(after - kDay);
    const std::tm last = LocalDay(until);
    while (true) {
        if ((days & (1U << day.tm_wday)) != 0) {
            if (const auto at = LocalTime(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday,
                                          schedule.Hour, schedule.Minute);
                at && *at > after && *at <= until && (starts.empty() || starts.back() != *at)) {
                starts.push_back(*at);
            }
        }
        // Year and day of year identify a date after normalisation, so the walk stops once until's
        // day has been tried.
        if (day.tm_year == last.tm_year && day.tm_yday == last.tm_yday) {
            break;
        }
        // mktime rolls 31 January into 1 February and year ends likewise. The -1 flag keeps the
        // day at noon across a DST change.
        ++day.tm_mday;
        day.tm_isdst = -1;
        std::mktime(&day);
    }
    return starts;
}

std::string ScheduleText(const TRecordingSchedule& schedule) {
    std::string when;
    switch (schedule.Repeat) {
    case TRepeat::Once:
        when = schedule.Date;
        break;
    case TRepeat::Daily:
        when = "Daily";
        break;
    case TRepeat::Weekdays:
        // d % 7 maps 7 to Sunday's bit 0, so Sunday is listed last. Monday and Sunday at 7:05 for
        // 30 minutes gives "Mon Sun 07:05, 30 min".
        for (int d = 1; d <= 7; ++d) { // Monday first
            if ((schedule.Weekdays & (1U << (d % 7))) != 0) {
                when += (when.empty() ? "" : " ") + std::string(kDayNames[d % 7]);
            }
        }
        break;
    }
    return when + " " + TwoDigits(schedule.Hour) + ":" + TwoDigits(schedule.Minute) + ", " +
           std::to_string(schedule.Minutes) + " min";
}

// Gives the first failing rule's message; empty means the schedule is valid. Add, Replace and
// LoadText all use it.
std::string ScheduleProblem(const TRecordingSchedule& schedule) {
    if (schedule.Url.empty()) {
        return "Choose a station.";
    }
    if (schedule.Hour < 0 || schedule.Hour > 23 || schedule.Minute < 0 || schedule.Minute > 59) {
        return "The time of day is not valid.";
    }
    if (schedule.Minutes < 1 || schedule.Minutes > 24 * 60) {
        return "A recording lasts from 1 to 1440 minutes.";
    }
    int year = 0;
    int month = 0;
    int day = 0;
    if (schedule.Repeat == TRepeat::Once && !ParseDate(schedule.Date, year, month, day)) {
        return "The date is not valid (YYYY-MM-DD).";
    }
    if (schedule.Repeat == TRepeat::Weekdays && (schedule.Weekdays & kEveryDay) == 0) {
        return "Choose at least one weekday.";
    }
    return {};
}

// ---- TSchedule -------------------------------------------------------------------------

TSchedule::TSchedule(const IClock& clock, TIniFile& ini, TVCR& vcr)
    : FClock(clock), FIni(ini), FVCR(vcr) {
    Load();
}

void TSchedule::Load() {
    // Reading stops at the first missing or empty key; an invalid entry is skipped without
    // stopping.
    for (int i = 0;; ++i) {
        const std::string text = FIni.ReadString(kSectionSchedules, std::to_string(i), "");
        if (text.empty()) {
            break;
        }
        if (auto schedule = LoadText(text)) {
            FItems.push_back(std::move(*schedule));
        } else {
            Trace("Schedules: entry " + std::to_string(i) + " is not valid and was left out");
        }
    }
}

void TSchedule::Save() {
    // Erasing first removes keys past the new count. Otherwise shrinking from three entries to two
    // would leave "2", and Load would read it back.
    FIni.EraseSection(kSectionSchedules);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        FIni.WriteString(kSectionSchedules, std::to_string(i), SaveText(FItems[i]));
    }
}

bool TSchedule::Add(TRecordingSchedule schedule, std::string& problem) {
    problem = ScheduleProblem(schedule);
    if (!problem.empty()) {
        return false;
    }
    // Starting Handled at now keeps comings before the add from being reported as missed. The two
    // flags are reset because the caller's values say nothing about the VCR.
    schedule.Handled = FClock.Now();
    schedule.Recording = false;
    schedule.AddedRow = false;
    FItems.push_back(std::move(schedule));
    Save();
    Changed();
    return true;
}

bool TSchedule::Replace(std::size_t index, TRecordingSchedule schedule, std::string& problem) {
    problem = index < FItems.size() ? ScheduleProblem(schedule) : "No such schedule.";
    if (!problem.empty()) {
        return false;
    }
    // The running recording ends while the old Url is still known, so its VCR row is removed or
    // handed over.
    if (FItems[index].Recording) {
        EndRecording(index);
    }
    schedule.Handled = FClock.Now();
    schedule.Recording = false;
    schedule.AddedRow = false;
    FItems[index] = std::move(schedule);
    Save();
    Changed();
    return true;
}

void TSchedule::Remove(std::size_t index) {
    if (index >= FItems.size()) {
        return;
    }
    if (FItems[index].Recording) {
        EndRecording(index);
    }
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
    Save();
    Changed();
}

bool TSchedule::IsRecording(std::size_t index) const {
    return index < FItems.size() && FItems[index].Recording;
}

// index must be valid. AddedRow means this schedule created the VCR row and must dispose of it.
void TSchedule::EndRecording(std::size_t index) {
    TRecordingSchedule& schedule = FItems[index];
    schedule.Recording = false;
    if (!std::exchange(schedule.AddedRow, false)) {
        return; // the row was the user's: it stays
    }
    // Another schedule of the station still records: the row is its to remove now.
    for (TRecordingSchedule& other : FItems) {
        if (&other != &schedule && other.Recording && other.Url == schedule.Url) {
            other.AddedRow = true;
            return;
        }
    }
    // The row is found by Url; a failed Delete is ignored.
    if (const std::int32_t row = FVCR.IndexOf(schedule.Url); row >= 0) {
        static_cast<void>(FVCR.Delete(row));
    }
    Trace("Schedules: recording of " + schedule.Station + " ended");
}

// Meant to be called repeatedly. While recording, Handled holds the start of the current coming,
// so the end is that start plus the length. Started late at 08:10 for an 08:00, 30-minute coming,
// it still ends at 08:30.
void TSchedule::Check() {
    const std::time_t now = FClock.Now();
    bool changed = false;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        TRecordingSchedule& schedule = FItems[i];
        const std::time_t length = std::time_t{schedule.Minutes} * 60;
        if (schedule.Recording && now >= schedule.Handled + length) {
            EndRecording(i);
            changed = true;
        }
        const std::vector<std::time_t> starts = ScheduleStarts(schedule, schedule.Handled, now);
        for (const std::time_t start : starts) {
            const bool last = start == starts.back();
            // All comings but the newest were missed, and so is the newest once its length is
            // over. With a daily 08:00 schedule for 30 minutes, handled Monday 08:00 and checked
            // Wednesday 08:10, Tuesday is reported and Wednesday records until 08:30.
            if (!last || now >= start + length) {
                Report("Missed scheduled recording: " + schedule.Station + " at " +
                       LocalText(start) + " for " + std::to_string(schedule.Minutes) +
                       " min (the program was not running)");
                continue;
            }
            // Handled moves to the new coming below, so the running recording is extended to this
            // coming's end.
            if (schedule.Recording) {
                continue; // the previous coming still records: it goes on into this one
            }
            // A row the user already has is used without AddedRow, so EndRecording leaves it in
            // place.
            if (FVCR.IndexOf(schedule.Url) < 0) {
                if (!FVCR.Add(schedule.Station, "", schedule.Url)) {
                    Report("Scheduled recording of " + schedule.Station + " could not start");
                    continue;
                }
                schedule.AddedRow = true;
            }
            schedule.Recording = true;
            Trace("Schedules: recording " + schedule.Station + " from " + LocalText(start));
        }
        // Handled advances even when starting failed, so a failed coming is not retried on the
        // next Check.
        if (!starts.empty()) {
            schedule.Handled = starts.back();
            changed = true;
        }
    }
    if (changed) {
        Save();
        Changed();
    }
}

void TSchedule::Report(const std::string& text) {
    Trace(text);
    FLog.push_back(LocalText(FClock.Now()) + "  " + text);
    // The log keeps at most kLogLines entries, dropping the oldest.
    if (FLog.size() > kLogLines) {
        FLog.erase(FLog.begin());
    }
    if (FMessage) {
        FMessage(text);
    }
}

void TSchedule::Changed() {
    // FVersion rises with each change, so a reader can tell whether its copy is stale.
    ++FVersion;
    if (FOnChange) {
        FOnChange();
    }
}

// ---- TAlarm ----------------------------------------------------------------------------

TAlarm::TAlarm(const IClock& clock, TIniFile& ini) : FClock(clock), FIni(ini) {
    TAlarmSettings& s = FSettings;
    s.Enabled = FIni.ReadBool(kSectionAlarm, "Enabled", false);
    const std::string time = FIni.ReadString(kSectionAlarm, "Time", "07:00");
    // A Time not in "HH:MM" form leaves Hour and Minute as TAlarmSettings sets them.
    if (time.size() == 5 && time[2] == ':') {
        s.Hour = std::clamp(static_cast<int>(ToInt(time.substr(0, 2), 7)), 0, 23);
        s.Minute = std::clamp(static_cast<int>(ToInt(time.substr(3), 0)), 0, 59);
    }
    s.Weekdays = static_cast<std::uint8_t>(FIni.ReadInteger(kSectionAlarm, "Weekdays", kEveryDay) &
                                           kEveryDay);
    s.Station = FIni.ReadString(kSectionAlarm, "Station", "");
    s.Url = FIni.ReadString(kSectionAlarm, "Url", "");
    s.RampSeconds = std::clamp(FIni.ReadInteger(kSectionAlarm, "RampSeconds", 60), 0, 3600);
    s.Volume = std::clamp(FIni.ReadInteger(kSectionAlarm, "Volume", 80), 1, 100);
    s.SnoozeMinutes = std::clamp(FIni.ReadInteger(kSectionAlarm, "SnoozeMinutes", 9), 1, 120);
    // Without a stored Handled, comings before this start are treated as done and do not ring.
    FHandled = static_cast<std::time_t>(
        ToInt(FIni.ReadString(kSectionAlarm, "Handled", ""), static_cast<long long>(clock.Now())));
}

void TAlarm::Save() {
    const TAlarmSettings& s = FSettings;
    FIni.WriteBool(kSectionAlarm, "Enabled", s.Enabled);
    FIni.WriteString(kSectionAlarm, "Time", TwoDigits(s.Hour) + ":" + TwoDigits(s.Minute));
    FIni.WriteInteger(kSectionAlarm, "Weekdays", s.Weekdays);
    FIni.WriteString(kSectionAlarm, "Station", s.Station);
    FIni.WriteString(kSectionAlarm, "Url", s.Url);
    FIni.WriteInteger(kSectionAlarm, "RampSeconds", s.RampSeconds);
    FIni.WriteInteger(kSectionAlarm, "Volume", s.Volume);
    FIni.WriteInteger(kSectionAlarm, "SnoozeMinutes", s.SnoozeMinutes);
    FIni.WriteString(kSectionAlarm, "Handled", std::to_string(static_cast<long long>(FHandled)));
}

// The same ranges as the constructor apply, so stored values always fall within them.
void TAlarm::SetSettings(const TAlarmSettings& settings) {
    FSettings = settings;
    FSettings.Hour = std::clamp(FSettings.Hour, 0, 23);
    FSettings.Minute = std::clamp(FSettings.Minute, 0, 59);
    FSettings.Weekdays &= kEveryDay;
    FSettings.RampSeconds = std::clamp(FSettings.RampSeconds, 0, 3600);
    FSettings.Volume = std::clamp(FSettings.Volume, 1, 100);
    FSettings.SnoozeMinutes = std::clamp(FSettings.SnoozeMinutes, 1, 120);
    // A time already past today is not rung now: the next coming counts.
    FHandled = FClock.Now();
    Save();
}

TAlarm::TAction TAlarm::Check() {
    const std::time_t now = FClock.Now();
    // A snooze ends into ringing even when the alarm has been disabled meanwhile.
    if (FState == TState::Snoozed && now >= FSnoozeEnd) {
        FState = TState::Ringing;
        FRingStart = now;
        return TAction::Play;
    }
    if (!FSettings.Enabled || FSettings.Url.empty()) {
        return TAction::None;
    }
    TRecordingSchedule times;
    times.Hour = FSettings.Hour;
    times.Minute = FSettings.Minute;
    times.Repeat = TRepeat::Weekdays;
    times.Weekdays = FSettings.Weekdays;
    const std::vector<std::time_t> starts = ScheduleStarts(times, FHandled, now);
    if (starts.empty()) {
        return TAction::None;
    }
    // Handled is saved before the state checks, so a coming that falls while ringing or snoozed is
    // used up rather than rung later.
    FHandled = starts.back();
    Save();
    if (FState != TState::Idle) {
        return TAction::None; // rings or sleeps already
    }
    // A coming older than kLateLimit, e.g. from before the program started, is only traced.
    if (now - starts.back() > kLateLimit) {
        Trace("Alarm of " + LocalText(starts.back()) + " passed while the program did not run");
        return TAction::None;
    }
    FState = TState::Ringing;
    FRingStart = now;
    return TAction::Play;
}

void TAlarm::Snooze() {
    // Snoozing works only while ringing; FSnoozeEnd is counted from now.
    if (FState != TState::Ringing) {
        return;
    }
    FState = TState::Snoozed;
    FSnoozeEnd = FClock.Now() + std::time_t{FSettings.SnoozeMinutes} * 60;
}

void TAlarm::Stop() {
    // Stop leaves Handled alone, so the next coming still rings.
    FState = TState::Idle;
}

std::time_t TAlarm::RingingFor() const {
    return FState == TState::Ringing ? std::max<std::time_t>(FClock.Now() - FRingStart, 0) : 0;
}

int TAlarm::VolumeNow() const {
    if (FState != TState::Ringing) {
        return 0;
    }
    if (FSettings.RampSeconds <= 0) {
        return FSettings.Volume;
    }
    const std::time_t elapsed = RingingFor();
    // The volume rises linearly with integer division. With Volume 80 and RampSeconds 60, ringing
    // for 30 s gives 40, and from 60 s on it stays at 80.
    return static_cast<int>(std::min<std::time_t>(FSettings.Volume, FSettings.Volume * elapsed /
                                                                        FSettings.RampSeconds));
}

std::optional<std::time_t> TAlarm::Next() const {
    if (FState == TState::Snoozed) {
        return FSnoozeEnd;
    }
    if (!FSettings.Enabled || FSettings.Url.empty()) {
        return std::nullopt;
    }
    TRecordingSchedule times;
    times.Hour = FSettings.Hour;
    times.Minute = FSettings.Minute;
    times.Repeat = TRepeat::Weekdays;
    times.Weekdays = FSettings.Weekdays;
    const std::time_t now = FClock.Now();
    // Eight days reach the same weekday next week even when today's time has passed. An empty
    // weekday mask gives no coming.
    const auto starts = ScheduleStarts(times, std::max(now, FHandled), now + 8 * kDay);
    if (starts.empty()) {
        return std::nullopt;
    }
    return starts.front();
}
