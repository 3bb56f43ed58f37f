#include "ui/request_builder.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace qm {

namespace {

// Length of a Unicode White_Space character encoded in UTF-8 at text[i], or 0.
std::size_t space_len(std::string_view t, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[k]); };
    unsigned char c = b(i);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return 1;
    if (c == 0xC2 && i + 1 < t.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
    if (i + 2 >= t.size()) return 0;
    unsigned c1 = b(i + 1), c2 = b(i + 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;                      // U+1680
    if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) return 3;
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;                      // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;                      // U+3000
    return 0;
}

// Length of a white-space character that ends exactly at text[end).
std::size_t space_len_before(std::string_view t, std::size_t end) {
    for (std::size_t n = 1; n <= 3 && n <= end; ++n)
        if (space_len(t, end - n) == n) return n;
    return 0;
}

std::vector<std::string> split_commas(std::string_view text, bool keep_empty) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view piece = trim_text(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (keep_empty || !piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::optional<double> parse_float(std::string_view text) {
    text = trim_text(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<int> parse_int(std::string_view text) {
    text = trim_text(text);
    bool neg = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        neg = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return neg ? -v : v;
}

double unit_factor(const std::string& unit) {
    if (unit == "B") return 1;
    if (unit == "KB") return 1024;
    if (unit == "MB") return 1048576;
    if (unit == "GB") return 1073741824;
    return 1;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string_view trim_text(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e) {
        std::size_t n = space_len(text, b);
        if (n == 0) break;
        b += n;
    }
    while (e > b) {
        std::size_t n = space_len_before(text, e);
        if (n == 0) break;
        e -= n;
    }
    return text.substr(b, e - b);
}

std::vector<std::string> split_masks(std::string_view text) { return split_commas(text, true); }

std::vector<std::string> split_keywords(std::string_view text) { return split_commas(trim_text(text), false); }

std::optional<LocalDateTime> parse_date_safe(std::string_view text) {
    text = trim_text(text);
    auto digits = [&](std::size_t& pos, std::size_t min, std::size_t max) -> std::optional<int> {
        std::size_t start = pos;
        int v = 0;
        while (pos < text.size() && pos - start < max && text[pos] >= '0' && text[pos] <= '9')
            v = v * 10 + (text[pos++] - '0');
        if (pos - start < min) return std::nullopt;
        return v;
    };
    std::size_t pos = 0;
    auto year = digits(pos, 4, 4);
    if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
    auto month = digits(pos, 1, 2);
    if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
    auto day = digits(pos, 1, 2);
    if (!day || pos != text.size()) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (*year < 1 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
    int max_day = kDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0);
    if (*day > max_day) return std::nullopt;
    LocalDateTime d;
    d.year = *year;
    d.month = *month;
    d.day = *day;
    return d;
}

std::string format_bytes(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    char buf[64];
    double v = bytes;
    for (int i = 0; i < 5; ++i) {
        if (v < 1024) {
            if (i == 0) std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(v));
            else std::snprintf(buf, sizeof buf, "%.2f %s", v, kUnits[i]);
            return buf;
        }
        v /= 1024;
    }
    std::snprintf(buf, sizeof buf, "%.2f PB", v);  // the loop has already divided past TB
    return buf;
}

SearchConfig build_request(const FormState& f) {
    SearchConfig c;
    c.search_path = f.path;
    c.file_masks = split_masks(f.masks);
    c.exclude_masks = split_masks(f.excludes);
    c.content_keywords = split_keywords(f.content);
    c.do_copy = f.v_copy;
    c.target_copy_path = f.copy_target;
    c.regex_enabled = f.v_regex;
    c.opt_case = f.v_case;
    c.opt_not = f.v_not;
    c.opt_whole = f.v_whole;
    c.opt_hex = f.v_hex;
    c.opt_all = f.v_all;
    c.opt_encoding = f.encoding;
    c.skip_hidden = f.v_skip_hidden;
    c.search_archives = f.v_archives;
    c.sound_enabled = f.v_sound;
    c.date_enabled = f.v_date;
    if (f.v_date) {
        c.date_from = parse_date_safe(f.date_from);
        if (auto to = parse_date_safe(f.date_to)) {
            to->hour = 23;
            to->minute = 59;
            c.date_to = to;
        }
    }
    c.size_enabled = f.v_size;
    if (f.v_size) {
        if (auto n = parse_float(f.size_text)) {
            c.size_bytes = *n * unit_factor(f.size_unit);
            c.size_operator = f.size_op;
        } else {
            c.size_enabled = false;
        }
    }
    c.attr_enabled = f.v_attr;
    c.attr_ro = f.v_ro;
    c.attr_h = f.v_h;
    c.attr_s = f.v_s;
    c.attr_a = f.v_a;
    c.email_enabled = f.v_em;
    c.email_smtp = f.smtp;
    c.email_user = f.user;
    c.email_pass = f.pass;
    c.email_to = f.to;
    c.email_port = parse_int(f.port).value_or(587);
    c.email_security = f.security;
    c.webhook_enabled = f.v_wb;
    c.webhook_url = f.webhook_url;
    return c;
}

}  // namespace qm
