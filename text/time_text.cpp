/*
 * Formats calendar fields as fixed-width text and reads the date form back. Most of the formatters
 * print the fields they are given as they stand, without checking ranges. Only the mail date
 * calculates: it turns a moment into a day number and fields when no local time is given, or local
 * fields into a day number to find the zone offset. Both directions use day counts from
 * 1970-01-01, which also give the weekday.
 */
#include "text/time_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qm::text {

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // January and February count as the end of the year before, so a leap day comes last in its
    // year and moves no month start. 2024-03-05 gives era 5, yoe 24, doy 4 and doe 8770, which
    // makes day 19787.
    y -= m <= 2;
    // Integer division cuts toward zero, so a negative year is lowered first to round down: -1
    // gives era -1 and yoe 399, never a negative yoe.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date of a day counted from 1970-01-01; the inverse of days_from_civil.
LocalDateTime civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are numbered from March here: 0 is March, 9 December, 10 January and 11 February. The
    // last two belong to the next calendar year, which is why the year gains one when the month is
    // 1 or 2.
    const std::int64_t mp = (5 * doy + 2) / 153;
    LocalDateTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    return t;
}

// Rounds down where plain division would cut toward zero. One second before 1970 is then day -1
// with second 86399 of that day, not day 0 with a negative time.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string list_date_text(const std::optional<LocalDateTime>& when) {
    if (!when) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", when->year, when->month, when->day, when->hour,
                  when->minute);
    return buf;
}

std::string copy_folder_stamp(const std::optional<LocalDateTime>& when) {
    if (!when) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", when->year, when->month, when->day, when->hour,
                  when->minute, when->second);
    return buf;
}

std::string date_field_text(const LocalDateTime& when) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", when.year, when.month, when.day);
    return buf;
}

std::string report_title_date(const LocalDateTime& when) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d  %02d:%02d:%02d", when.year, when.month, when.day, when.hour,
                  when.minute, when.second);
    return buf;
}

std::string email_date(double epoch_seconds, const std::optional<LocalDateTime>& local) {
    // Begins with Thursday because day 0, 1970-01-01, was one; day 19787 leaves 5 when divided by
    // 7, which is "Tue".
    static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto utc = static_cast<std::int64_t>(std::floor(epoch_seconds));
    LocalDateTime shown;
    std::int64_t offset_min = 0;
    std::int64_t day;
    if (!local) {
        day = floor_div(utc, 86400);
        const std::int64_t second_of_day = utc - day * 86400;
        shown = civil_from_days(day);
        shown.hour = static_cast<int>(second_of_day / 3600);
        shown.minute = static_cast<int>(second_of_day / 60 % 60);
        shown.second = static_cast<int>(second_of_day % 60);
    } else {
        shown = *local;
        day = days_from_civil(shown.year, shown.month, shown.day);
        // Reads the local fields as if they were UTC, so the difference from the real moment is
        // the offset: 14:07:09 local at 13:07:09 UTC is 3600 seconds, hence 60 minutes and
        // "+0100".
        const std::int64_t as_utc = day * 86400 + shown.hour * 3600 + shown.minute * 60 + shown.second;
        // Zones are whole minutes off UTC; rounding absorbs a leap second or a cut fraction.
        offset_min = static_cast<std::int64_t>(std::llround(static_cast<double>(as_utc - utc) / 60.0));
    }
    // Hours and minutes are split without the sign, which is printed once: -210 minutes becomes
    // "-0330".
    const std::int64_t abs_offset = offset_min < 0 ? -offset_min : offset_min;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[((day % 7) + 7) % 7], shown.day,
                  kMonths[(shown.month - 1 + 12) % 12], shown.year, shown.hour, shown.minute, shown.second,
                  offset_min < 0 ? '-' : '+', static_cast<int>(abs_offset / 60), static_cast<int>(abs_offset % 60));
    return buf;
}

std::optional<LocalDateTime> parse_date_field_text(std::string_view text) {
    // Reads up to `max` digits and moves `pos` past them; fewer than `min` is a failure. The limit
    // also keeps `v` from overflowing, and a surplus digit is left for the separator or end test
    // to refuse.
    auto digits = [&](std::size_t& pos, std::size_t min, std::size_t max) -> std::optional<int> {
        const std::size_t start = pos;
        int v = 0;
        while (pos < text.size() && pos - start < max && text[pos] >= '0' && text[pos] <= '9')
            v = v * 10 + (text[pos++] - '0');
        if (pos - start < min) return std::nullopt;
        return v;
    };
    std::size_t pos = 0;
    const auto year = digits(pos, 4, 4);
    if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
    const auto month = digits(pos, 1, 2);
    if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
    const auto day = digits(pos, 1, 2);
    if (!day || pos != text.size()) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes the table below.
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
    if (*day > kDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0)) return std::nullopt;
    LocalDateTime d;
    d.year = *year;
    d.month = *month;
    d.day = *day;
    return d;
}

}  // namespace qm::text
