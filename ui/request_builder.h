// Turning the window's controls into a search request. FormState is a plain snapshot of the
// texts and check boxes that START reads, taken by the window on the UI thread; build_request
// applies the parsing rules (mask splitting, keyword trimming, date bounds, size with unit,
// port fallback) and is pure, so it can be tested without a window. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search_config.h"

namespace qm {

struct FormState {
    // General tab
    std::string path;       // path box, as typed
    std::string masks;      // include-mask box
    std::string excludes;   // exclude-mask box
    std::string content;    // content box
    std::string copy_target;
    std::string encoding = "UTF-8";
    bool v_regex = false, v_case = false, v_not = false, v_whole = false, v_hex = false, v_all = false;
    bool v_copy = false, v_skip_hidden = false, v_archives = false;
    // Advanced tab
    bool v_date = false;
    std::string date_from, date_to;
    bool v_size = false;
    std::string size_op = ">", size_text, size_unit = "KB";
    bool v_attr = false, v_ro = false, v_h = false, v_s = false, v_a = false;
    // Settings tab
    bool v_sound = true, v_em = false, v_wb = false;
    std::string smtp, port = "587", user, pass, to, security = "STARTTLS";
    std::string webhook_url;
};

// The request, field by field, from the controls.
SearchConfig build_request(const FormState& form);

// "YYYY-M-D" (month and day of one or two digits, a real calendar date, surrounding white space
// ignored) as that day at 00:00:00; nullopt for any other text.
std::optional<LocalDateTime> parse_date_safe(std::string_view text);

// The window size text: whole bytes as "<n> B", larger sizes with two decimals in KB..TB, PB
// beyond.
std::string format_bytes(double bytes);

// Text with surrounding white space (Unicode White_Space) removed.
std::string_view trim_text(std::string_view text);
// Split at every comma, each piece trimmed; empty pieces are kept (mask boxes).
std::vector<std::string> split_masks(std::string_view text);
// Trimmed text split at every comma, each piece trimmed; empty pieces are dropped (content box).
std::vector<std::string> split_keywords(std::string_view text);

}  // namespace qm
