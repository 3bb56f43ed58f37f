// Conversion of a moment (seconds since the epoch, with fractions) to the local calendar date and
// time, in the local time zone and daylight-saving rules for that moment. Thread-safe.
#pragma once

#include <optional>

#include "text/local_date_time.h"

namespace qm::platform {

// Rounds to the nearest microsecond (ties to even). nullopt when the moment is not a finite
// number, lies outside what the platform's calendar conversion handles, or falls outside the
// years 1..9999. Its texts are in text/time_text.h.
std::optional<text::LocalDateTime> to_local_time(double epoch_seconds);

// Seconds since the epoch of a local calendar time; the platform settles daylight saving time.
// nullopt when the platform cannot represent it.
std::optional<double> local_time_to_epoch(int year, int month, int day, int hour, int minute, int second);

}  // namespace qm::platform
