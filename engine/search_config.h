// The search request: one plain value filled by a front end (the window or the CLI) and only
// read by the engine. Defaults are those of a freshly opened window.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace qm {

// A local calendar date and time without a time zone, compared field by field.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    auto operator<=>(const LocalDateTime&) const = default;
};

struct SearchConfig {
    std::string search_path;
    std::vector<std::string> file_masks{"*.*"};
    std::vector<std::string> exclude_masks;
    std::vector<std::string> content_keywords;
    std::string target_copy_path;
    bool do_copy = false;
    bool skip_hidden = false;
    bool search_archives = false;
    bool sound_enabled = true;
    bool regex_enabled = false;
    bool opt_all = false;
    bool opt_case = false;
    bool opt_not = false;
    bool opt_whole = false;
    bool opt_hex = false;
    bool opt_content_regex = false;  // content keywords are regular expressions (never with opt_hex)
    std::string opt_encoding = "UTF-8";
    bool date_enabled = false;
    std::optional<LocalDateTime> date_from;
    std::optional<LocalDateTime> date_to;
    bool size_enabled = false;
    std::string size_operator = ">";
    double size_bytes = 0;
    bool attr_enabled = false;
    bool attr_ro = false;
    bool attr_h = false;
    bool attr_s = false;
    bool attr_a = false;
    bool email_enabled = false;
    std::string email_smtp;
    int email_port = 587;
    std::string email_user;
    std::string email_pass;
    std::string email_to;
    std::string email_security = "STARTTLS";
    bool webhook_enabled = false;
    std::string webhook_url;
};

}  // namespace qm
