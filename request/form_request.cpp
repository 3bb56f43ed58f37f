#include "request/form_request.h"

#include "request/option_text.h"

namespace qm::request {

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
    c.opt_content_regex = f.v_content_regex;
    c.opt_all = f.v_all;
    c.opt_encoding = f.encoding;
    c.skip_hidden = f.v_skip_hidden;
    c.search_archives = f.v_archives;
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
    return c;
}

}  // namespace qm::request
