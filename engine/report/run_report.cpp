#include "engine/report/run_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace qm::report {

namespace {

constexpr std::size_t kMinBoxWidth = 40;
constexpr std::size_t kMinMargin = 4;

// Code points in well-formed UTF-8: every byte that is not a continuation byte starts one.
std::size_t code_points(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string repeat(const char* piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string two_decimals(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's method).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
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
    const std::int64_t mp = (5 * doy + 2) / 153;
    LocalDateTime t;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
    return t;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool is_domain_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string report_title(const std::string& header, const LocalDateTime& when) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d  %02d:%02d:%02d", when.year, when.month, when.day, when.hour,
                  when.minute, when.second);
    return header + ": " + buf;
}

std::string header_box(const std::string& title) {
    const std::size_t length = code_points(title);
    const std::size_t width = std::max(length + 2 * kMinMargin, kMinBoxWidth);
    const std::size_t free = width - length;
    // The odd blank of an odd free width goes to the right, unless the width itself is odd.
    const std::size_t left = free / 2 + ((free % 2 == 1 && width % 2 == 1) ? 1 : 0);
    const std::size_t right = free - left;

    const std::string border = repeat("═", width);
    return "╔" + border + "╗\n" + "║" + std::string(left, ' ') + title + std::string(right, ' ') + "║\n" + "╚" +
        border + "╝\n";
}

std::string run_report(const std::string& box, const ReportLabels& labels, const ReportFigures& figures) {
    std::string out = box;
    out += "\n";
    out += labels.found + ":     " + std::to_string(figures.matched) + " (" + figures.matched_size_text + ")\n";
    out += labels.scanned + ":   " + std::to_string(figures.scanned) + "\n";
    out += labels.time + ":       " + two_decimals(figures.duration) + " s\n";
    out += labels.copied + ":     " + std::to_string(figures.copied);
    return out;
}

std::string content_regex_line(const std::string& label, const std::vector<std::string>& patterns) {
    std::string out = label + ":";
    for (std::size_t i = 0; i < patterns.size(); ++i) out += (i ? ", " : " ") + patterns[i];
    return out;
}

std::string webhook_body(const std::string& report) {
    nlohmann::json body = {{"content", "```\n" + report + "\n```"}};
    // Labels come from a language file; a stray invalid byte must not make dump() throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string email_subject(std::int64_t matched, const std::string& size_text) {
    return "Quillmere Report: " + std::to_string(matched) + " files (" + size_text + ")";
}

std::string email_date(double epoch_seconds, const std::optional<LocalDateTime>& local) {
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
        const std::int64_t as_utc = day * 86400 + shown.hour * 3600 + shown.minute * 60 + shown.second;
        // Zones are whole minutes off UTC; rounding absorbs a leap second or a cut fraction.
        offset_min = static_cast<std::int64_t>(std::llround(static_cast<double>(as_utc - utc) / 60.0));
    }
    const std::int64_t abs_offset = offset_min < 0 ? -offset_min : offset_min;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[((day % 7) + 7) % 7], shown.day,
                  kMonths[(shown.month - 1 + 12) % 12], shown.year, shown.hour, shown.minute, shown.second,
                  offset_min < 0 ? '-' : '+', static_cast<int>(abs_offset / 60), static_cast<int>(abs_offset % 60));
    return buf;
}

std::string email_message_id(const std::string& unique, const std::string& sender) {
    const auto at = sender.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : sender.substr(at + 1);
    if (domain.empty() || !std::all_of(domain.begin(), domain.end(), is_domain_char)) domain = "localhost";
    return "<" + unique + "@" + domain + ">";
}

}  // namespace qm::report
