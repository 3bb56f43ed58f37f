#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>

#include "i18n/lang_manager.h"
#include "quillmere_version.h"
#include "request/form_checks.h"
#include "request/option_text.h"

namespace qm::cli {

namespace {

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

// The engine's name of the encoding `text` names; an unknown name is refused rather than read
// as UTF-8, as the engine would.
std::string canonical_encoding(std::string_view text) {
    if (auto name = request::canonical_encoding(text)) return *name;
    throw CLI::ValidationError(
        "--encoding",
        "unknown encoding \"" + std::string(text) + "\" (UTF-8, UTF-16, CP1250, ASCII, ISO-8859-1 or Auto)");
}

// The message behind `key` in the language --lang names (English for a name not known).
std::string text_in(const std::string& lang, const std::string& key) {
    auto langs = LM().get_available_langs();
    LM().set_current_lang(std::find(langs.begin(), langs.end(), lang) != langs.end() ? lang : "English");
    return LM().get(key);
}

}  // namespace

int parse_cli(int argc, char** argv, CliOptions& out, std::string& message) {
    CLI::App app{"Searches a folder tree by name, metadata and content; prints each match as it is found.",
                 "quillmere-cli"};
    app.get_formatter()->column_width(34);
    app.set_version_flag("--version", std::string("quillmere-cli ") + kVersion);
    SearchConfig& c = out.config;
    c.sound_enabled = false;

    std::string mask = "*.*", exclude, content, date_from, date_to, size, attr, copy_to;
    std::string webhook, smtp, mail_to, port, exclude_dirs, max_depth, within, time_kind;
    std::vector<std::string> paths;
    // Required unless --clear-cache is given alone; checked after parsing.
    app.add_option("PATH", paths, "Folders to search (one or more; none with --clear-cache alone)");
    auto* o_mask = app.add_option("--mask", mask, "Include masks, comma-separated (default \"*.*\")");
    auto* o_exclude = app.add_option("--exclude", exclude, "Exclusion masks, comma-separated");
    auto* o_content = app.add_option("--content", content,
                                     "Keywords, comma-separated (hex bytes with --hex; with --content-regex a comma "
                                     "inside {}, [], () or after \\ is part of the pattern)");
    app.add_flag("--regex", c.regex_enabled, "Include masks are regular expressions");
    app.add_flag("--case", c.opt_case, "Content matching is case-sensitive");
    app.add_flag("--not", c.opt_not, "Invert the content test");
    app.add_flag("--whole", c.opt_whole, "Keywords match whole words only");
    app.add_flag("--hex", c.opt_hex, "Keywords are hex byte sequences");
    app.add_flag("--content-regex", c.opt_content_regex,
                 "Keywords are regular expressions (PCRE2), searched in the text");
    app.add_flag("--all", c.opt_all, "Every keyword must occur");
    std::string encoding;
    auto* o_encoding = app.add_option("--encoding", encoding,
                                      "UTF-8 (default), UTF-16, CP1250, ASCII, ISO-8859-1 or Auto (per file) (any "
                                      "case, or an alias)");
    app.add_flag("--skip-hidden", c.skip_hidden, "Leave out hidden files");
    app.add_flag("--archives", c.search_archives, "Search inside archives and compressed files");
    app.add_flag("--documents", c.search_documents, "Search the text of Office, OpenDocument and PDF files");
    app.add_option("--archive-depth", c.archive_depth,
                   "Archive levels opened with --archives (default 3; 1: no nesting)")
        ->check(CLI::Range(1, 64));
    auto* o_exclude_dir =
        app.add_option("--exclude-dir", exclude_dirs, "Folders left out, masks comma-separated (name, or path with /)");
    auto* o_max_depth = app.add_option("--max-depth", max_depth, "Folder levels below PATH to enter (0 = PATH only)");
    app.add_flag("--follow-links", c.follow_links, "Enter links to folders (each folder once)");
    auto* o_within = app.add_option("--within", within, "Changed within the last span, e.g. 90m, 36h, 7d");
    auto* o_time =
        app.add_option("--time", time_kind, "Time the date filters test: modified (default), created, accessed");
    app.add_flag("--list-skipped", out.list_skipped, "Print files and folders that could not be searched on stderr");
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
    app.add_flag("--cache", c.use_cache,
                 "Remember the searched folders in the cache folder for faster repeat searches");
    app.add_flag("--clear-cache", out.clear_cache, "Empty the cache folder first (without PATH: only that)");
    std::string cache_limit;
    auto* o_cache_limit =
        app.add_option("--cache-limit", cache_limit, "Bytes all cached trees may take, e.g. 500M, 2G (default 1G)");
    app.add_option("--cache-dir", c.cache_dir, "Cache folder (default: the per-user cache folder)");
    auto* f_json = app.add_flag("--json", out.json, "Print every result message as one JSON object per line");
    app.add_flag("-0,--null", out.null_separated, "End each printed path with a NUL byte instead of a line feed")
        ->excludes(f_json);

    try {
        app.parse(argc, argv);
        if (paths.empty() && !out.clear_cache) throw CLI::RequiredError("PATH");
        if (!paths.empty()) c.search_path = paths.front();
        if (paths.size() > 1) {
            if (std::any_of(paths.begin(), paths.end(), [](const std::string& p) { return p.empty(); }))
                throw CLI::ValidationError("PATH", text_in(out.lang, "err_roots"));
            c.search_roots = paths;
            c.search_path.clear();
            for (const auto& p : paths) c.search_path += (c.search_path.empty() ? "" : ";") + p;
        }
        if (o_exclude_dir->count()) c.exclude_dirs = request::split_masks(exclude_dirs);
        if (o_max_depth->count() && (!request::parse_max_depth(max_depth, c.max_depth) || !c.max_depth))
            throw CLI::ValidationError("--max-depth", text_in(out.lang, "err_max_depth"));
        if (o_within->count()) {
            c.within_seconds = request::parse_within(within);
            if (!c.within_seconds) throw CLI::ValidationError("--within", text_in(out.lang, "err_within"));
        }
        if (o_time->count()) {
            auto kind = request::parse_time_kind(time_kind);
            if (!kind) throw CLI::ValidationError("--time", text_in(out.lang, "err_time_kind"));
            c.date_time = *kind;
        }
        if (o_mask->count()) c.file_masks = request::split_masks(mask);
        if (o_exclude->count()) c.exclude_masks = request::split_masks(exclude);
        if (o_content->count()) c.content_keywords = request::split_content(content, c.opt_content_regex && !c.opt_hex);
        if (o_encoding->count()) c.opt_encoding = canonical_encoding(encoding);
        if (c.opt_hex && c.opt_content_regex)
            throw CLI::ValidationError("--content-regex", "cannot be used with --hex");
        if (auto bad = request::content_pattern_problem(c))
            throw CLI::ValidationError("--content",
                                       "\"" + bad->pattern + "\" is no regular expression: " + bad->message +
                                           " at offset " + std::to_string(bad->offset));
        if (o_from->count() || o_to->count()) {
            c.date_enabled = true;
            if (o_from->count()) c.date_from = request::parse_date_safe(date_from);
            if (o_to->count()) c.date_to = request::parse_date_to(date_to);
        }
        if (o_size->count()) {
            auto bound = request::parse_size_bound(size);
            if (!bound) throw CLI::ValidationError("--size", "cannot read \"" + size + "\"");
            c.size_enabled = true;
            c.size_operator = bound->op;
            c.size_bytes = bound->bytes;
        }
        if (o_attr->count()) {
            auto letters = request::parse_attr_letters(attr);
            if (!letters) throw CLI::ValidationError("--attr", "letters r, h, s, a only");
            c.attr_enabled = true;
            c.attr_ro = letters->ro;
            c.attr_h = letters->h;
            c.attr_s = letters->s;
            c.attr_a = letters->a;
        }
        if (o_cache_limit->count()) {
            const auto bytes = request::parse_byte_amount(cache_limit);
            if (!bytes) throw CLI::ValidationError("--cache-limit", "cannot read \"" + cache_limit + "\"");
            c.cache_limit = *bytes;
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
        c.email_port = request::parse_port(port);
        if (!out.smtp_password_file.empty()) c.email_pass = read_password(out.smtp_password_file);
        // The checks read the texts as typed, as the window's do; --size has its own stricter
        // rule above.
        request::FormState form;
        form.masks = mask;
        form.v_regex = c.regex_enabled;
        form.content = content;
        form.v_hex = c.opt_hex;
        form.v_date = c.date_enabled;
        form.date_from = date_from;
        form.date_to = date_to;
        const std::vector<request::FormProblem> problems = request::check_form(form);
        for (const request::FormProblem& p : problems) {
            if (p.severity == request::Severity::Refusal) {
                message = "quillmere-cli: " + request::problem_text(p) + "\n";
                return 2;
            }
            out.warnings.push_back(p);
        }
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
