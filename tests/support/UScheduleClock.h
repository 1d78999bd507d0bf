#pragma once

// Time under the test's control for the recording schedules: a clock set by hand, UTC instants,
// and a local zone with daylight saving.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "player/USchedule.h"

class TFakeClock final : public IClock {
public:
    [[nodiscard]] std::time_t Now() const override { return FNow; }
    std::time_t FNow = 0;
};

// The process runs in Berlin time while this lives; the zone before comes back after.
class TBerlinTime {
public:
    TBerlinTime() {
        if (const char* old = std::getenv("TZ")) {
            FOld = old;
        }
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    ~TBerlinTime() {
        if (FOld) {
            ::setenv("TZ", FOld->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    TBerlinTime(const TBerlinTime&) = delete;
    TBerlinTime& operator=(const TBerlinTime&) = delete;

private:
    std::optional<std::string> FOld;
};

// Seconds since 1970 of a UTC date and time.
inline std::time_t Utc(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return ::timegm(&t);
}
