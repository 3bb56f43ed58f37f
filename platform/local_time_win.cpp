#include <time.h>

#include "platform/local_time_parts.h"

namespace qm::platform {

std::optional<LocalTime> to_local_time(double epoch_seconds) {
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

}  // namespace qm::platform
