#include <time.h>

#include <ctime>
#include <limits>
#include <mutex>

#include "platform/local_time_parts.h"

namespace qm::platform {

std::optional<text::LocalDateTime> to_local_time(double epoch_seconds) {
    double whole = 0;
    int micros = 0;
    if (!detail::split_microseconds(epoch_seconds, whole, micros)) return std::nullopt;
    if (whole < static_cast<double>(std::numeric_limits<time_t>::min()) ||
        whole >= static_cast<double>(std::numeric_limits<time_t>::max()))
        return std::nullopt;
    const auto t = static_cast<time_t>(whole);
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return detail::from_calendar(tm, micros);
}

std::optional<double> local_time_to_epoch(int year, int month, int day, int hour, int minute, int second) {
    // mktime re-reads the time zone on every call, freeing and copying its text while other
    // threads may use it; read the zone once and convert through localtime_r's offset instead.
    static std::once_flag zone_read;
    std::call_once(zone_read, [] { ::tzset(); });
    tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const time_t as_utc = ::timegm(&fields);
    // The local reading is as_utc minus the zone's offset at that moment; try the offset at
    // the first guess, then once more at the moment it gives (daylight saving changes).
    tm local{};
    if (!::localtime_r(&as_utc, &local)) return std::nullopt;
    time_t t = as_utc - local.tm_gmtoff;
    if (!::localtime_r(&t, &local)) return std::nullopt;
    time_t again = as_utc - local.tm_gmtoff;
    if (again != t) {
        tm check{};
        if (::localtime_r(&again, &check) && as_utc - check.tm_gmtoff == again) t = again;
    }
    return static_cast<double>(t);
}

}  // namespace qm::platform
