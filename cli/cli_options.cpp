#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "quillmere_version.h"

namespace qm::cli {

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

int to_int(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

int days_in_month(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// A decimal number as a float literal: sign, digits with an optional fraction, optional exponent.
bool is_number(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// Read through istream::read, which turns a failing read into badbit: a folder opens as a
// stream that only fails when read, and must not pass for an empty password. Pipes are read,
// so that the password can come from a command (`<(...)`).
std::string read_password(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string pass;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) pass.append(buf, static_cast<std::size_t>(in.gcount()));
    if (!in.is_open() || in.bad()) throw CLI::ValidationError("--smtp-password-file", "cannot read " + path);
    while (!pass.empty() && (pass.back() == '\n' || pass.back() == '\r')) pass.pop_back();
    return pass;
}

// The names a user may type for each of the five encodings the engine reads, in lower case.
struct EncodingName {
    std::string_view typed;
    const char* canonical;
};
constexpr EncodingName kEncodingNames[] = {
    {"utf-8", "UTF-8"},           {"utf8", "UTF-8"},           {"utf-16", "UTF-16"},
    {"utf16", "UTF-16"},          {"cp1250", "CP1250"},        {"windows-1250", "CP1250"},
    {"ascii", "ASCII"},           {"us-ascii", "ASCII"},       {"iso-8859-1", "ISO-8859-1"},
    {"iso8859-1", "ISO-8859-1"},  {"latin1", "ISO-8859-1"},    {"latin-1", "ISO-8859-1"},
};

// The engine's name of the encoding `text` names, in any case; an unknown name is refused
// rather than read as UTF-8, as the engine would.
std::string canonical_encoding(std::string_view text) {
    std::string lower(trim(text));
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const auto& name : kEncodingNames)
        if (name.typed == lower) return name.canonical;
    throw CLI::ValidationError("--encoding", "unknown encoding \"" + std::string(text) +
                                                 "\" (UTF-8, UTF-16, CP1250, ASCII or ISO-8859-1)");
}

}  // namespace

std::vector<std::string> split_masks(std::string_view text) {
    std::vector<std::string> out;
    for (;;) {
        std::size_t comma = text.find(',');
        out.emplace_back(trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

std::vector<std::string> split_keywords(std::string_view text) {
    std::vector<std::string> out;
    for (auto& piece : split_masks(trim(text)))
        if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

std::optional<LocalDateTime> parse_date_safe(std::string_view text) {
    text = trim(text);
    std::size_t d1 = text.find('-');
    if (d1 == std::string_view::npos) return std::nullopt;
    std::size_t d2 = text.find('-', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    std::string_view y = text.substr(0, d1), m = text.substr(d1 + 1, d2 - d1 - 1), d = text.substr(d2 + 1);
    if (y.size() != 4 || !all_digits(y) || m.size() > 2 || !all_digits(m) || d.size() > 2 || !all_digits(d))
        return std::nullopt;
    LocalDateTime t;
    t.year = to_int(y);
    t.month = to_int(m);
    t.day = to_int(d);
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month))
        return std::nullopt;
    return t;
}

std::optional<SizeBound> parse_size(std::string_view text) {
    text = trim(text);
    if (text.empty() || (text[0] != '>' && text[0] != '<' && text[0] != '=')) return std::nullopt;
    SizeBound bound;
    bound.op = std::string(1, text[0]);
    text = trim(text.substr(1));
    std::size_t end = text.size();
    while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) --end;
    std::string number(trim(text.substr(0, end)));
    if (!is_number(number)) return std::nullopt;
    std::string unit(text.substr(end));
    for (auto& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    double factor;
    if (unit.empty() || unit == "B")
        factor = 1;
    else if (unit == "KB")
        factor = 1024;
    else if (unit == "MB")
        factor = 1048576;
    else if (unit == "GB")
        factor = 1073741824;
    else
        return std::nullopt;
    bound.bytes = std::strtod(number.c_str(), nullptr) * factor;
    return bound;
}

int parse_port(std::string_view text) {
    text = trim(text);
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (!all_digits(digits) || digits.size() > 9) return 587;
    int v = to_int(digits);
    return text[0] == '-' ? -v : v;
}

int parse_cli(int argc, char** argv, CliOptions& out, std::string& message) {
    CLI::App app{"Searches a folder tree by name, metadata and content; prints each match as it is found.",
                 "quillmere-cli"};
    app.get_formatter()->column_width(34);
    app.set_version_flag("--version", std::string("quillmere-cli ") + kVersion);
    SearchConfig& c = out.config;
    c.sound_enabled = false;

    std::string mask = "*.*", exclude, content, date_from, date_to, size, attr, copy_to;
    std::string webhook, smtp, mail_to, port;
    app.add_option("PATH", c.search_path, "Folder to search")->required();
    auto* o_mask = app.add_option("--mask", mask, "Include masks, comma-separated (default \"*.*\")");
    auto* o_exclude = app.add_option("--exclude", exclude, "Exclusion masks, comma-separated");
    auto* o_content = app.add_option("--content", content, "Keywords, comma-separated (hex bytes with --hex)");
    app.add_flag("--regex", c.regex_enabled, "Include masks are regular expressions");
    app.add_flag("--case", c.opt_case, "Content matching is case-sensitive");
    app.add_flag("--not", c.opt_not, "Invert the content test");
    app.add_flag("--whole", c.opt_whole, "Keywords match whole words only");
    app.add_flag("--hex", c.opt_hex, "Keywords are hex byte sequences");
    app.add_flag("--all", c.opt_all, "Every keyword must occur");
    std::string encoding;
    auto* o_encoding = app.add_option("--encoding", encoding,
                                      "UTF-8 (default), UTF-16, CP1250, ASCII or ISO-8859-1 (any case, or an alias)");
    app.add_flag("--skip-hidden", c.skip_hidden, "Leave out hidden files");
    app.add_flag("--archives", c.search_archives, "Search inside zip and tar archives");
    auto* o_from = app.add_option("--date-from", date_from, "Modified on or after this day (YYYY-MM-DD)");
    auto* o_to = app.add_option("--date-to", date_to, "Modified on or before this day (YYYY-MM-DD, until 23:59:00)");
    auto* o_size = app.add_option("--size", size, "Size bound, e.g. \">1.5KB\", \"<100\", \"=0B\"");
    auto* o_attr = app.add_option("--attr", attr, "Required attributes, any of r h s a");
    auto* o_copy = app.add_option("--copy-to", copy_to, "Copy matches into a new timestamped folder under DIR");
    app.add_option("--lang", out.lang, "Language of the final summary (default English)");
    app.add_flag("--sound", c.sound_enabled, "Play the end-of-run sound");
    auto* o_webhook = app.add_option("--webhook", webhook, "Post the run report to this address");
    auto* o_smtp = app.add_option("--smtp", smtp, "Send the run report by e-mail through this SMTP host");
    app.add_option("--smtp-port", port, "SMTP port (default 587; text that is no whole number gives 587)");
    app.add_option("--smtp-security", c.email_security, "STARTTLS (default), SSL/TLS or None");
    app.add_option("--smtp-user", c.email_user, "SMTP login, also the sender address");
    app.add_option("--smtp-password-file", out.smtp_password_file, "File holding the SMTP password");
    app.add_option("--mail-to", c.email_to, "Recipient of the report e-mail");
    auto* f_json = app.add_flag("--json", out.json, "Print every result message as one JSON object per line");
    app.add_flag("-0,--null", out.null_separated, "End each printed path with a NUL byte instead of a line feed")
        ->excludes(f_json);

    try {
        app.parse(argc, argv);
        if (o_mask->count()) c.file_masks = split_masks(mask);
        if (o_exclude->count()) c.exclude_masks = split_masks(exclude);
        if (o_content->count()) c.content_keywords = split_keywords(content);
        if (o_encoding->count()) c.opt_encoding = canonical_encoding(encoding);
        if (o_from->count() || o_to->count()) {
            c.date_enabled = true;
            if (o_from->count()) c.date_from = parse_date_safe(date_from);
            if (o_to->count()) {
                c.date_to = parse_date_safe(date_to);
                if (c.date_to) c.date_to->hour = 23, c.date_to->minute = 59;
            }
        }
        if (o_size->count()) {
            auto bound = parse_size(size);
            if (!bound) throw CLI::ValidationError("--size", "cannot read \"" + size + "\"");
            c.size_enabled = true;
            c.size_operator = bound->op;
            c.size_bytes = bound->bytes;
        }
        if (o_attr->count()) {
            c.attr_enabled = true;
            for (char ch : attr) {
                switch (std::tolower(static_cast<unsigned char>(ch))) {
                    case 'r': c.attr_ro = true; break;
                    case 'h': c.attr_h = true; break;
                    case 's': c.attr_s = true; break;
                    case 'a': c.attr_a = true; break;
                    default: throw CLI::ValidationError("--attr", "letters r, h, s, a only");
                }
            }
        }
        if (o_copy->count()) {
            c.do_copy = true;
            c.target_copy_path = copy_to;
        }
        if (o_webhook->count()) {
            c.webhook_enabled = true;
            c.webhook_url = webhook;
        }
        if (o_smtp->count()) {
            c.email_enabled = true;
            c.email_smtp = smtp;
        }
        c.email_port = parse_port(port);
        if (!out.smtp_password_file.empty()) c.email_pass = read_password(out.smtp_password_file);
    } catch (const CLI::CallForHelp&) {
        message = app.help();
        return 0;
    } catch (const CLI::CallForVersion& e) {
        message = std::string(e.what()) + "\n";
        return 0;
    } catch (const CLI::Error& e) {
        message = std::string("quillmere-cli: ") + e.what() + "\nRun with --help for more information.\n";
        return 2;
    }
    return -1;
}

}  // namespace qm::cli
