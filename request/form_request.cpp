#include "request/form_request.h"

#include "request/option_text.h"

namespace qm::request {

std::optional<FieldProblem> check_walk_fields(const FormState& f) {
    if (!split_roots(f.path)) return FieldProblem{"path", "err_roots"};
    std::optional<int> depth;
    if (!parse_max_depth(f.max_depth, depth)) return FieldProblem{"max_depth", "err_max_depth"};
    if (f.v_within && !parse_within(f.within_count + f.within_unit)) return FieldProblem{"within", "err_within"};
    return std::nullopt;
}

SearchConfig build_request(const FormState& f) {
    SearchConfig c;
    c.search_path = f.path;
    if (auto roots = split_roots(f.path); roots && roots->size() > 1) c.search_roots = std::move(*roots);
    c.exclude_dirs = split_masks(f.exclude_dirs);
    parse_max_depth(f.max_depth, c.max_depth);
    c.follow_links = f.v_follow_links;
    if (f.v_within) c.within_seconds = parse_within(f.within_count + f.within_unit);
    c.date_time = parse_time_kind(f.time_kind).value_or(FileTimeKind::kModified);
    c.file_masks = split_masks(f.masks);
    c.exclude_masks = split_masks(f.excludes);
    c.content_keywords = split_content(f.content, f.v_content_regex && !f.v_hex);
    c.do_copy = f.v_copy;
    c.target_copy_path = f.copy_target;
    c.regex_enabled = f.v_regex;
    c.opt_case = f.v_case;
    c.opt_not = f.v_not;
    c.opt_whole = f.v_whole;
    c.opt_hex = f.v_hex;
    c.opt_content_regex = f.v_content_regex;
    c.opt_all = f.v_all;
    c.opt_encoding = f.encoding;
    c.skip_hidden = f.v_skip_hidden;
    c.search_archives = f.v_archives;
    c.search_documents = f.v_documents;
    c.archive_depth = f.archive_depth;
    c.archive_max_bytes = f.archive_max_bytes;
    c.archive_max_ratio = f.archive_max_ratio;
    c.auto_code_page = f.auto_code_page;
    c.sound_enabled = f.v_sound;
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
    c.email_enabled = f.v_em;
    c.email_smtp = f.smtp;
    c.email_user = f.user;
    c.email_pass = f.pass;
    c.email_to = f.to;
    c.email_port = parse_port(f.port);
    c.email_security = f.security;
    c.webhook_enabled = f.v_wb;
    c.webhook_url = f.webhook_url;
    c.use_cache = f.v_cache;
    c.cache_limit = f.cache_limit;
    return c;
}

}  // namespace qm::request
