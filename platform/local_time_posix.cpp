#include <time.h>

#include <limits>

#include "platform/local_time_parts.h"

namespace qm::platform {

std::optional<LocalTime> to_local_time(double epoch_seconds) {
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

}  // namespace qm::platform
