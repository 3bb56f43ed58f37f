#include <time.h>

#include <cmath>

#include "platform/local_time.h"

namespace qm::platform {

std::optional<LocalTime> to_local_time(double epoch_seconds) {
    if (!std::isfinite(epoch_seconds)) return std::nullopt;
    double whole = 0;
    double micros = std::nearbyint(std::modf(epoch_seconds, &whole) * 1e6);  // default mode: ties to even
    if (micros >= 1e6) {
        micros -= 1e6;
        whole += 1;
    } else if (micros < 0) {
        micros += 1e6;
        whole -= 1;
    }
    // The C runtime converts moments from 1970 up to the year 3000; anything else fails.
    if (whole < 0 || whole > 32535215999.0) return std::nullopt;
    const auto t = static_cast<__time64_t>(whole);
    struct tm tm {};
    if (_localtime64_s(&tm, &t) != 0) return std::nullopt;
    // Calendar dates are kept to years 1..9999, like the dates of the request.
    if (tm.tm_year + 1900 < 1 || tm.tm_year + 1900 > 9999) return std::nullopt;
    LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.microsecond = static_cast<int>(micros);
    return out;
}

}  // namespace qm::platform
