// The window's request: FormState is a plain snapshot of the texts and check boxes that START
// reads, taken by the window on the UI thread; build_request turns it into a SearchConfig
// through the rules of option_text.h, the same ones the CLI uses. Pure, so it is tested without
// a window. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>

#include "engine/search_config.h"

namespace qm::request {

struct FormState {
    // General tab
    std::string path;      // path box, as typed
    std::string masks;     // include-mask box
    std::string excludes;  // exclude-mask box
    std::string content;   // content box
    std::string copy_target;
    std::string encoding = "UTF-8";  // the encoding box's name, passed on as shown
    bool v_regex = false, v_case = false, v_not = false, v_whole = false, v_hex = false, v_all = false;
    bool v_content_regex = false;  // content keywords are regular expressions
    bool v_copy = false, v_skip_hidden = false, v_archives = false;
    bool v_documents = false;  // the text of office documents and PDF files
    // Advanced tab
    bool v_date = false;
    std::string date_from, date_to;
    bool v_size = false;
    std::string size_op = ">", size_text, size_unit = "KB";
    bool v_attr = false, v_ro = false, v_h = false, v_s = false, v_a = false;
    std::string exclude_dirs;  // excluded-folder mask box
    std::string max_depth;     // empty = no limit
    bool v_follow_links = false;
    bool v_within = false;
    std::string within_count, within_unit = "d";  // unit: m, h or d
    std::string time_kind = "modified";           // modified, created or accessed
    // Settings tab
    bool v_sound = true, v_em = false, v_wb = false;
    std::string smtp, port = "587", user, pass, to, security = "STARTTLS";
    std::string webhook_url;
    bool v_cache = false;                         // remember searched folders (the tree cache)
    unsigned long long cache_limit = 1ull << 30;  // bytes, all cached trees together
    // Settings without a control, as the settings file has them
    int archive_depth = 3;
    unsigned long long archive_max_bytes = 4ull << 30, archive_max_ratio = 1000;
    std::string auto_code_page = "CP1250";
};

// The request, field by field, from the controls. A date that is not a date gives no bound
// with the filter still on; a size that is not a finite number turns the size filter off; a
// port that is not a whole number in 1..65535 gives 587. The walk's fields are read as
// check_walk_fields accepts them; a field it refuses is left at its default here. Several
// folders in the path box become the request's roots, the path text naming the run.
// Fields checked before a run starts: the path box's list of folders, the depth and the
// "within" count. The window marks the field and shows the message (an i18n key).
struct FieldProblem {
    std::string field;        // "path", "max_depth" or "within"
    std::string message_key;  // "err_roots", "err_max_depth" or "err_within"
};
std::optional<FieldProblem> check_walk_fields(const FormState& form);

SearchConfig build_request(const FormState& form);

}  // namespace qm::request
