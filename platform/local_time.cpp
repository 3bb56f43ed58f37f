#include <cmath>

#include "platform/local_time_parts.h"

namespace qm::platform::detail {

bool split_microseconds(double epoch_seconds, double& whole, int& micros) {
    if (!std::isfinite(epoch_seconds)) return false;
    double us = std::nearbyint(std::modf(epoch_seconds, &whole) * 1e6);  // default mode: ties to even
    if (us >= 1e6) {
        us -= 1e6;
        whole += 1;
    } else if (us < 0) {
        us += 1e6;
        whole -= 1;
    }
    micros = static_cast<int>(us);
    return true;
}

std::optional<text::LocalDateTime> from_calendar(const struct tm& tm, int micros) {
    // Calendar dates are kept to years 1..9999, like the dates of the request.
    if (tm.tm_year + 1900 < 1 || tm.tm_year + 1900 > 9999) return std::nullopt;
    text::LocalDateTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.microsecond = micros;
    return out;
}

}  // namespace qm::platform::detail
