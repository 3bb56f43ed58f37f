#include "request/form_request.h"

#include "engine/content/utf8_text.h"
#include "request/boolean_query.h"
#include "request/option_table.h"
#include "request/option_text.h"

namespace qm::request {

namespace {

void read_walk(const FormState& f, SearchConfig& c) {
    if (!f.roots.empty()) {
        for (const std::string& root : f.roots) c.search_path += (c.search_path.empty() ? "" : ";") + root;
        if (f.roots.size() > 1) c.search_roots = f.roots;
        else c.search_path = f.roots.front();
    } else {
        c.search_path = f.path;
        if (auto roots = split_roots(f.path); roots && roots->size() > 1) c.search_roots = std::move(*roots);
    }
    if (f.exclude_dirs) c.exclude_dirs = split_masks(*f.exclude_dirs);
    parse_max_depth(f.max_depth, c.max_depth);
    c.follow_links = f.v_follow_links;
    if (f.v_within) c.within_seconds = parse_within(f.within_count + f.within_unit);
    c.date_time = parse_time_kind(f.time_kind).value_or(FileTimeKind::kModified);
}

void read_names_and_content(const FormState& f, SearchConfig& c) {
    c.file_masks = split_masks(f.masks);
    if (f.excludes) c.exclude_masks = split_masks(*f.excludes);
    c.content_keywords = split_content(f.content, f.v_content_regex && !f.v_hex);
    for (const OptionFlag& flag : kOptionFlags) c.*flag.request = f.*flag.form;
    c.opt_query = f.v_query;
    c.count_hits = f.v_hits;
    if (f.v_query && !trim_white_space(f.content).empty()) {
        // A query the checks refuse searches nothing.
        c.content_keywords.clear();
        auto query = parse_query(f.content);
        if (auto* parsed = std::get_if<ParsedQuery>(&query)) {
            c.content_keywords = std::move(parsed->terms);
            c.content_query = std::make_shared<const ContentQuery>(std::move(parsed->query));
        }
    }
    c.hit_lines = parse_hit_lines(f.hit_lines).value_or(defaults::kHitLines);
    c.target_copy_path = f.copy_target;
    // A name the checks refuse reads as UTF-8, the engine's reading of any name it did not know.
    c.opt_encoding = parse_encoding(f.encoding).value_or(Encoding::Utf8);
    c.archive_depth = parse_archive_depth(f.archive_depth).value_or(defaults::kArchiveDepth);
    c.archive_max_bytes = f.archive_max_bytes;
    c.archive_max_ratio = f.archive_max_ratio;
    c.auto_code_page = f.auto_code_page;
}

void read_metadata(const FormState& f, SearchConfig& c) {
    c.date_enabled = f.v_date;
    if (f.v_date) {
        c.date_from = parse_date_safe(f.date_from);
        c.date_to = parse_date_to(f.date_to);
    }
    if (f.v_size) {
        if (auto n = parse_number(f.size_text)) {
            c.size_enabled = true;
            // The unit box offers only known units; anything else counts bytes.
            c.size_bytes = *n * unit_factor(f.size_unit).value_or(1.0);
            c.size_operator = f.size_op;
        }
    }
    c.attr_enabled = f.v_attr;
    c.attr_ro = f.v_ro;
    c.attr_h = f.v_h;
    c.attr_s = f.v_s;
    c.attr_a = f.v_a;
}

void read_delivery_and_cache(const FormState& f, SearchConfig& c) {
    c.email_enabled = f.v_em;
    c.email_smtp = f.smtp;
    c.email_user = f.user;
    c.email_pass = f.pass;
    c.email_to = f.to;
    c.email_port = parse_port(f.port);
    // A word the checks refuse stays as typed, which the engine reads as "TLS required".
    c.email_security = parse_smtp_security(f.security).value_or(f.security);
    c.webhook_enabled = f.v_wb;
    c.webhook_url = f.webhook_url;
    c.use_cache = f.v_cache;
    c.cache_limit = f.cache_limit;
    c.cache_dir = f.cache_dir;
}

}  // namespace

SearchConfig build_request(const FormState& f) {
    SearchConfig c;
    read_walk(f, c);
    read_names_and_content(f, c);
    read_metadata(f, c);
    read_delivery_and_cache(f, c);
    return c;
}

}  // namespace qm::request
