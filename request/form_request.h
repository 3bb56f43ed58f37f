// The request's values as the front ends hold them: FormState is a plain snapshot of the texts
// and check boxes, taken by the window from its controls on START, and filled by the command
// line from its flags. Its defaults are those of a fresh window (engine/search_config.h holds
// the numbers). build_request turns it into a SearchConfig through the rules of option_text.h.
// Pure, so it is tested without a window. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/search_config.h"

namespace qm::request {

struct FormState {
    // General tab
    std::string path;  // path box, as typed
    // The command line's PATH words, one folder each (a ';' in one is part of its name); when
    // not empty they are the folders and `path` is not read.
    std::vector<std::string> roots;
    std::string masks = defaults::kFileMask;  // include-mask box
    // Exclude-mask box. nullopt: no list at all, as the command line without the flag; an
    // empty box is one empty mask, which leaves nothing out either.
    std::optional<std::string> excludes = std::string();
    std::string content;  // content box
    std::string copy_target;
    std::string encoding{encoding_word(defaults::kEncoding)};  // the encoding's name, as typed or shown
    bool v_regex = false, v_case = false, v_not = false, v_whole = false, v_hex = false, v_all = false;
    bool v_content_regex = false;  // content keywords are regular expressions
    bool v_copy = false, v_skip_hidden = false, v_archives = false;
    bool v_documents = false;  // the text of office documents and PDF files
    bool v_query = false;      // the content box is a Boolean query (request/boolean_query.h)
    // Count hits and list matching lines (on in a fresh window; the command line's output flags
    // turn it on), at most hit_lines lines a file.
    bool v_hits = true;
    std::string hit_lines = std::to_string(defaults::kHitLines);
    // Advanced tab
    bool v_date = false;
    std::string date_from, date_to;
    bool v_size = false;
    std::string size_op = ">", size_text, size_unit = "KB";
    bool v_attr = false, v_ro = false, v_h = false, v_s = false, v_a = false;
    std::optional<std::string> exclude_dirs = std::string();  // excluded-folder mask box, as excludes
    std::string max_depth;                                    // empty = no limit
    bool v_follow_links = false;
    bool v_within = false;
    // The span as the count and its unit (m, h or d); the command line gives it whole ("36h")
    // in within_count, with an empty unit.
    std::string within_count, within_unit = "d";
    std::string time_kind = "modified";  // modified, created or accessed
    // Settings tab
    bool v_sound = true, v_em = false, v_wb = false;
    std::string smtp, port = std::to_string(defaults::kSmtpPort), user, pass, to, security = kSmtpStartTls;
    std::string webhook_url;
    bool v_cache = false;                                                 // remember searched folders (the tree cache)
    unsigned long long cache_limit = defaults::kCacheLimit;               // bytes, all cached trees together
    std::string cache_dir;                                                // empty: the per-user cache folder
    std::string archive_depth = std::to_string(defaults::kArchiveDepth);  // archive levels opened, 1..64
    // Settings without a control, as the settings file has them
    unsigned long long archive_max_bytes = defaults::kArchiveMaxBytes, archive_max_ratio = defaults::kArchiveMaxRatio;
    Encoding auto_code_page = defaults::kAutoCodePage;
    bool operator==(const FormState&) const = default;
};

// The request, field by field, from the values: the one place a SearchConfig is made, for the
// window and the command line alike. Values the checks of option_table.h refuse are read as
// the rules of option_text.h read them (a date that is not a date gives no bound, a size that
// is not a number leaves the size filter off, a depth that is not a number gives no limit, a
// port that is not a whole number in 1..65535 gives the default port); the front ends check
// before they build, so a refused value never reaches a run. Several folders in the path box
// become the request's roots, the path text naming the run.
SearchConfig build_request(const FormState& form);

}  // namespace qm::request
