#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <fstream>

#include "i18n/lang_manager.h"
#include "quillmere_version.h"
#include "engine/content/utf8_text.h"
#include "request/option_table.h"
#include "request/option_text.h"
#include "platform/paths.h"
#include "settings/saved_searches.h"

namespace qm::cli {

namespace {

// Read through istream::read, which turns a failing read into badbit: a folder opens as a
// stream that only fails when read, and must not pass for an empty password. Pipes are read,
// so that the password can come from a command (`<(...)`).
std::string read_password(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string pass;
    // The last read usually comes up short and fails, but still delivers bytes, hence the gcount
    // test. For 5000 bytes the reads give 4096, then 904 with a failure, then 0, which ends the
    // loop.
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) pass.append(buf, static_cast<std::size_t>(in.gcount()));
    // Tells a file that could not be opened or read from an empty one, which is accepted as an
    // empty password. Afterwards all line ends at the end are dropped, so "abc\r\n" gives "abc";
    // spaces stay.
    if (!in.is_open() || in.bad()) throw CLI::ValidationError("--smtp-password-file", "cannot read " + path);
    while (!pass.empty() && (pass.back() == '\n' || pass.back() == '\r')) pass.pop_back();
    return pass;
}

// Makes the language --lang names the current one (English for a name not known).
void use_language(const std::string& lang) {
    auto langs = LM().get_available_langs();
    LM().set_current_lang(std::find(langs.begin(), langs.end(), lang) != langs.end() ? lang : "English");
}

}  // namespace

namespace {

// The flags' texts as given, for the values the command line writes in its own forms.
struct Words {
    std::vector<std::string> paths;
    std::string size, attr, copy_to, webhook, smtp, within, max_depth, cache_limit, password_file;
    // The saved search has no list of this kind (the flags bind to a text, which is made empty).
    bool no_excludes = false, no_exclude_dirs = false;
    bool count = false, count_matches = false, line_number = false;
    CLI::Option *o_mask, *o_exclude, *o_exclude_dir, *o_encoding, *o_max_depth, *o_within, *o_time, *o_from, *o_to,
        *o_size, *o_attr, *o_copy, *o_webhook, *o_smtp, *o_cache_limit, *o_archive_depth;
};

// "UTF-8 (default), UTF-16, ... or Auto (per file) (any case, or an alias)".
std::string encoding_help() {
    std::string help;
    const std::size_t count = std::size(kEncodingNames);
    for (std::size_t i = 0; i < count; ++i) {
        const EncodingName& name = kEncodingNames[i];
        help += i == 0 ? "" : i + 1 == count ? " or " : ", ";
        help += name.word;
        if (name.encoding == defaults::kEncoding) help += " (default)";
        if (name.encoding == Encoding::Auto) help += " (per file)";
    }
    return help + " (any case, or an alias)";
}

using request::FormField;
using S = request::FormState;

// The flag of an option, as the option table names it (a row, or one of its check boxes).
std::string flag(FormField field) { return std::string(request::option_row(field).cli_flag); }
std::string flag(bool S::*form) { return std::string(request::option_flag_row(form).cli_flag); }
// What the option gives when its flag is not given, as the help says it.
std::string default_of(FormField field) { return request::default_text(request::option_row(field)); }

void add_options(CLI::App& app, request::FormState& f, CliOptions& out, Words& w) {
    // Required unless --clear-cache is given alone; checked after parsing.
    app.add_option(flag(FormField::Path), w.paths, "Folders to search (one or more; none with --clear-cache alone)");
    w.o_mask = app.add_option(flag(FormField::Masks), f.masks,
                              "Include masks, comma-separated (default \"" + default_of(FormField::Masks) + "\")");
    w.o_exclude = app.add_option(flag(FormField::Excludes), *f.excludes, "Exclusion masks, comma-separated");
    app.add_option(flag(FormField::Content), f.content,
                   "Keywords, comma-separated (hex bytes with " + flag(&S::v_hex) + "; with " +
                       flag(&S::v_content_regex) + " a comma inside {}, [], () or after \\ is part of the pattern)");
    app.add_flag(flag(&S::v_regex), f.v_regex, "Include masks are regular expressions");
    app.add_flag(flag(&S::v_case), f.v_case, "Content matching is case-sensitive");
    app.add_flag(flag(&S::v_not), f.v_not, "Invert the content test");
    app.add_flag(flag(&S::v_whole), f.v_whole, "Keywords match whole words only");
    app.add_flag(flag(&S::v_hex), f.v_hex, "Keywords are hex byte sequences");
    app.add_flag(flag(&S::v_content_regex), f.v_content_regex,
                 "Keywords are regular expressions (PCRE2), searched in the text");
    app.add_flag(flag(&S::v_all), f.v_all, "Every keyword must occur");
    app.add_flag(flag(FormField::Query), f.v_query,
                 "The content is one query: terms joined by AND, OR, NOT, (), \"quoted phrases\"");
    w.o_encoding = app.add_option(flag(FormField::Encoding), f.encoding, encoding_help());
    app.add_flag(flag(&S::v_skip_hidden), f.v_skip_hidden, "Leave out hidden files");
    app.add_flag(flag(&S::v_archives), f.v_archives, "Search inside archives and compressed files");
    app.add_flag(flag(&S::v_documents), f.v_documents, "Search the text of Office, OpenDocument and PDF files");
    w.o_archive_depth = app.add_option(flag(FormField::ArchiveDepth), f.archive_depth,
                                       "Archive levels opened with " + flag(&S::v_archives) + " (default " +
                                           default_of(FormField::ArchiveDepth) + "; 1: no nesting)")
                            ->type_name("INT:INT in [1 - 64]");
    w.o_exclude_dir = app.add_option(flag(FormField::ExcludeDirs), *f.exclude_dirs,
                                     "Folders left out, masks comma-separated (name, or path with /)");
    w.o_max_depth = app.add_option(
        flag(FormField::MaxDepth), w.max_depth,
        "Folder levels below " + flag(FormField::Path) + " to enter (0 = " + flag(FormField::Path) + " only)");
    app.add_flag(flag(FormField::FollowLinks), f.v_follow_links, "Enter links to folders (each folder once)");
    w.o_within = app.add_option(flag(FormField::Within), w.within, "Changed within the last span, e.g. 90m, 36h, 7d");
    w.o_time = app.add_option(flag(FormField::TimeKind), f.time_kind,
                              "Time the date filters test: modified (default), created, accessed");
    app.add_flag("--list-skipped", out.list_skipped, "Print files and folders that could not be searched on stderr");
    w.o_from = app.add_option(flag(FormField::DateFrom), f.date_from, "Modified on or after this day (YYYY-MM-DD)");
    w.o_to = app.add_option(flag(FormField::DateTo), f.date_to,
                            "Modified on or before this day (YYYY-MM-DD, until 23:59:00)");
    w.o_size = app.add_option(flag(FormField::Size), w.size, "Size bound, e.g. \">1.5KB\", \"<100\", \"=0B\"");
    w.o_attr = app.add_option(flag(FormField::Attributes), w.attr, "Required attributes, any of r h s a");
    w.o_copy =
        app.add_option(flag(FormField::CopyTarget), w.copy_to, "Copy matches into a new timestamped folder under DIR");
    app.add_option("--lang", out.lang, "Language of the final summary (default English)");
    app.add_flag(flag(&S::v_sound), f.v_sound, "Play the end-of-run sound");
    w.o_webhook = app.add_option("--webhook", w.webhook, "Post the run report to this address");
    w.o_smtp = app.add_option("--smtp", w.smtp, "Send the run report by e-mail through this SMTP host");
    app.add_option(flag(FormField::Port), f.port,
                   "SMTP port (default " + default_of(FormField::Port) + "; text that is no whole number gives " +
                       default_of(FormField::Port) + ")");
    app.add_option(flag(FormField::Security), f.security, "STARTTLS (default), SSL/TLS or None (any case)");
    app.add_option("--smtp-user", f.user, "SMTP login, also the sender address");
    app.add_option("--smtp-password-file", out.smtp_password_file, "File holding the SMTP password");
    app.add_option("--mail-to", f.to, "Recipient of the report e-mail");
    app.add_flag(flag(FormField::Cache), f.v_cache,
                 "Remember the searched folders in the cache folder for faster repeat searches");
    app.add_flag("--clear-cache", out.clear_cache, "Empty the cache folder first (without PATH: only that)");
    w.o_cache_limit = app.add_option(flag(FormField::CacheLimit), w.cache_limit,
                                     "Bytes all cached trees may take, e.g. 500M, 2G (default 1G)");
    app.add_option("--cache-dir", f.cache_dir, "Cache folder (default: the per-user cache folder)");
    app.add_option(flag(FormField::SavedSearch), out.saved_name,
                   "Run the saved search NAME; the other flags given override its values")
        ->type_name("NAME");
    app.add_option(flag(FormField::SaveAs), out.save_as,
                   "Save this request (passwords never) as the search NAME, then run it as that search")
        ->type_name("NAME");
    app.add_option(flag(FormField::SavedDir), out.saved_dir,
                   "Folder of the saved searches (default: saved/ in the settings folder)")
        ->type_name("DIR");
    app.add_flag(flag(FormField::ChangesOnly), out.changes_only,
                 "With a saved search: print only what is new (+), changed (~) or gone (-) since its last run");
    auto* f_json = app.add_flag("--json", out.json, "Print every result message as one JSON object per line");
    auto* f_null =
        app.add_flag("-0,--null", out.null_separated, "End each printed path with a NUL byte instead of a line feed")
            ->excludes(f_json);
    // Hits are counted in the content test's own reads of a matching file.
    for (CLI::Option* o : {app.add_flag("--count", w.count, "Print PATH:N, N the file's matching lines"),
                           app.add_flag("--count-matches", w.count_matches, "Print PATH:N, N the file's hits"),
                           app.add_flag("-n,--line-number", w.line_number, "Print PATH:LINE:TEXT per matching line")})
        o->excludes(f_null);
    app.add_option(
        flag(FormField::HitLines), f.hit_lines,
        "Matching lines listed per file (default " + default_of(FormField::HitLines) + "; every hit is counted)");
}

// The values the command line gives in forms of its own (a size with its operator, letters for
// attributes, a byte amount, an option that switches a feature on by being given); a text that
// is not of that form is an argument error. The rest is checked by the option table.
void read_words(request::FormState& f, const CliOptions& out, const Words& w) {
    // A saved search's values stand where no flag is given.
    const bool saved = !out.saved_name.empty();
    if (w.paths.empty() && !out.clear_cache && !saved) throw CLI::RequiredError(flag(FormField::Path));
    if (!w.paths.empty() || !saved) {
        f.roots = w.paths;
        f.path.clear();
    }
    if (!w.o_exclude->count() && (!saved || w.no_excludes)) f.excludes.reset();
    if (!w.o_exclude_dir->count() && (!saved || w.no_exclude_dirs)) f.exclude_dirs.reset();
    // The window reads an empty depth box as no limit; a flag given empty is a mistake.
    if (w.o_max_depth->count() && trim_white_space(w.max_depth).empty()) {
        use_language(out.lang);
        throw CLI::ValidationError(flag(FormField::MaxDepth), LM().get("err_max_depth"));
    }
    if (w.o_max_depth->count() || !saved) f.max_depth = w.max_depth;
    if (w.o_within->count() || !saved) {
        f.v_within = w.o_within->count() > 0;
        f.within_count = w.within;
        f.within_unit.clear();
    }
    if (f.v_hex && f.v_content_regex)
        throw CLI::ValidationError(flag(&S::v_content_regex), "cannot be used with " + flag(&S::v_hex));
    f.v_date = w.o_from->count() || w.o_to->count() || (saved && f.v_date);
    if (w.o_size->count()) {
        auto bound = request::parse_size_bound(w.size);
        if (!bound) throw CLI::ValidationError(flag(FormField::Size), "cannot read \"" + w.size + "\"");
        f.v_size = true;
        f.size_op = bound->op;
        f.size_text = bound->number;
        f.size_unit = bound->unit;
    }
    if (w.o_attr->count()) {
        auto letters = request::parse_attr_letters(w.attr);
        if (!letters) throw CLI::ValidationError(flag(FormField::Attributes), "letters r, h, s, a only");
        f.v_attr = true;
        f.v_ro = letters->ro, f.v_h = letters->h, f.v_s = letters->s, f.v_a = letters->a;
    }
    if (w.o_cache_limit->count()) {
        const auto bytes = request::parse_byte_amount(w.cache_limit);
        if (!bytes) throw CLI::ValidationError(flag(FormField::CacheLimit), "cannot read \"" + w.cache_limit + "\"");
        f.cache_limit = *bytes;
    }
    if (w.o_copy->count() || !saved) {
        f.v_copy = w.o_copy->count() > 0;
        f.copy_target = w.copy_to;
    }
    if (w.o_webhook->count() || !saved) {
        f.v_wb = w.o_webhook->count() > 0;
        f.webhook_url = w.webhook;
    }
    if (w.o_smtp->count() || !saved) {
        f.v_em = w.o_smtp->count() > 0;
        f.smtp = w.smtp;
    }
    if (!out.smtp_password_file.empty()) f.pass = read_password(out.smtp_password_file);
    // A fresh window counts hits; the command line only for the flags that print them.
    f.v_hits = w.count || w.count_matches || w.line_number;
    if (out.changes_only && !saved && out.save_as.empty())
        throw CLI::ValidationError(flag(FormField::ChangesOnly),
                                   "needs " + flag(FormField::SavedSearch) + " or " + flag(FormField::SaveAs));
    if (!out.save_as.empty()) {
        if (settings::Status named = settings::save_saved_search_name_check(out.save_as); !named.ok())
            throw CLI::ValidationError(flag(FormField::SaveAs), named.message());
    }
}

// The value of `name` on the command line ("--name VALUE" or "--name=VALUE"), before "--".
std::string flag_value(int argc, char** argv, std::string_view name) {
    std::string value;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") break;
        if (word == name && i + 1 < argc) value = argv[++i];
        else if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=')
            value = std::string(word.substr(name.size() + 1));
    }
    return value;
}

// The folder of the saved searches: --saved-dir, else saved/ in the settings folder.
std::string saved_folder(const CliOptions& out) {
    return out.saved_dir.empty() ? settings::saved_dir(platform::settings_folder().path) : out.saved_dir;
}

}  // namespace

std::string saved_search_folder(const CliOptions& options) { return saved_folder(options); }

int parse_cli(int argc, char** argv, CliOptions& out, std::string& message) {
    CLI::App app{"Searches a folder tree by name, metadata and content; prints each match as it is found.",
                 "quillmere-cli"};
    app.get_formatter()->column_width(34);
    app.set_version_flag("--version", std::string("quillmere-cli ") + kVersion);
    request::FormState form;
    // The saved search is read before the flags, which are then parsed over its values.
    settings::SavedSearch saved;
    const std::string saved_name = flag_value(argc, argv, flag(FormField::SavedSearch));
    if (!saved_name.empty()) {
        out.saved_dir = flag_value(argc, argv, flag(FormField::SavedDir));
        if (settings::Status read = settings::load_saved_search(saved_folder(out), saved_name, saved); !read.ok()) {
            message = "quillmere-cli: " + read.message() + "\n";
            return 2;
        }
        form = saved.form;
    }
    form.v_sound = false;
    Words words;
    words.no_excludes = !form.excludes, words.no_exclude_dirs = !form.exclude_dirs;
    if (!form.excludes) form.excludes = std::string();
    if (!form.exclude_dirs) form.exclude_dirs = std::string();
    add_options(app, form, out, words);
    try {
        app.parse(argc, argv);
        if (out.smtp_password_file.empty()) out.smtp_password_file = saved.password_file;
        read_words(form, out, words);
        out.hits = words.count_matches ? HitForm::kCountMatches
            : words.count              ? HitForm::kCount
            : words.line_number        ? HitForm::kLines
                                       : HitForm::kNone;
        // The checks' messages are in the language --lang names, as the summary is.
        use_language(out.lang);
        const std::vector<request::FormProblem> problems = request::check_form(form, request::FrontEnd::Cli);
        for (const request::FormProblem& p : problems) {
            if (p.severity == request::Severity::Refusal) {
                message = "quillmere-cli: " + request::problem_text(p) + "\n";
                return 2;
            }
            out.warnings.push_back(p);
        }
        out.config = request::build_request(form);
        out.form = form;
        out.form.pass.clear();
        // The counts alone list no lines.
        if ((out.hits == HitForm::kCount || out.hits == HitForm::kCountMatches) && !out.json) out.config.hit_lines = 0;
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
