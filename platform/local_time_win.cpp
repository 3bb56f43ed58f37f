#include <time.h>

#include <ctime>

#include "platform/local_time_parts.h"

namespace qm::platform {

std::optional<text::LocalDateTime> to_local_time(double epoch_seconds) {
    double whole = 0;
    int micros = 0;
    if (!detail::split_microseconds(epoch_seconds, whole, micros)) return std::nullopt;
    // The C runtime converts moments from 1970 up to the year 3000; anything else fails.
    if (whole < 0 || whole > 32535215999.0) return std::nullopt;
    const auto t = static_cast<__time64_t>(whole);
    struct tm tm {};
    if (_localtime64_s(&tm, &t) != 0) return std::nullopt;
    return detail::from_calendar(tm, micros);
}

std::optional<double> local_time_to_epoch(int year, int month, int day, int hour, int minute, int second) {
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets the runtime work out daylight saving for that date; the zero from
    // initialization would declare standard time and put summer times an hour off.
    local.tm_isdst = -1;
    __time64_t t = _mktime64(&local);
    if (t == -1) return std::nullopt;
    return static_cast<double>(t);
}

}  // namespace qm::platform
