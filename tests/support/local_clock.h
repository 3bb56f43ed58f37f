// A wall clock set to a local date and time, for tests of what a run dates (the report's header,
// the e-mail's Date header): the texts they expect are then the same in every time zone.
#pragma once

#include <ctime>

namespace qm::test {

// The moment the local date and time stand for, in seconds since the epoch, plus `fraction` of a
// second; month and day count from 1.
inline double fixed_local_time(int year, int month, int day, int hour, int minute, int second, double fraction = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm)) + fraction;
}

}  // namespace qm::test
