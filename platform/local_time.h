// Conversion of a moment (seconds since the epoch, with fractions) to the local calendar date and
// time, in the local time zone and daylight-saving rules for that moment. Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace qm::platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// Rounds to the nearest microsecond (ties to even). nullopt when the moment is not a finite
// number, lies outside what the platform's calendar conversion handles, or falls outside the
// years 1..9999.
std::optional<LocalTime> to_local_time(double epoch_seconds);

// Local time `t` (seconds since the epoch) formatted with strftime's `format`.
std::string local_time_text(double t, const char* format);

// Seconds since the epoch of a local calendar time; the platform settles daylight saving time.
// nullopt when the platform cannot represent it.
std::optional<double> local_time_to_epoch(int year, int month, int day, int hour, int minute, int second);

}  // namespace qm::platform
