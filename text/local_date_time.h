// A local calendar date and time without a time zone: what the request's date fields hold, what
// the platform's conversion of a moment gives, and what the time texts print. Compared field by
// field.
#pragma once

#include <compare>

namespace qm::text {

struct LocalDateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    auto operator<=>(const LocalDateTime&) const = default;
};

}  // namespace qm::text
