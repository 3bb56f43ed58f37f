// Turns the command line into the request's values (request/form_request.h) plus the CLI's own
// settings; the option table checks them as it checks the window's (request/option_table.h) and
// build_request makes the SearchConfig, so the two front ends cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "engine/search_config.h"
#include "request/option_table.h"

namespace qm::cli {

struct CliOptions {
    SearchConfig config;
    bool json = false;
    bool null_separated = false;  // -0: paths end with NUL, so names holding line feeds survive
    bool list_skipped = false;    // print each file or folder that could not be searched on stderr
    bool clear_cache = false;     // empty the cache folder before anything else (PATH may be left out)
    // --count, --count-matches, --line-number: each counts hits (cli_output.h); kNone: no count.
    HitForm hits = HitForm::kNone;
    std::string lang = "English";
    std::string smtp_password_file;
    // Saved searches (settings/saved_searches.h): the one run (--saved), the name this request is
    // saved under before it runs (--save-as), their folder, and printing only what changed.
    std::string saved_name, save_as, saved_dir;
    bool changes_only = false;
    // The request's values as given, saved with --save-as.
    request::FormState form;
    // The input checks' warnings (request/option_table.h); run_cli prints them.
    std::vector<request::FormProblem> warnings;
};

// Parses argv. On --help, --version or an argument error returns the exit status to use (0 or
// 2) and fills `message` (the help text, the version line, or the error and a pointer to
// --help); otherwise returns -1.
// The SMTP password is read here from --smtp-password-file; a file that cannot be read (a
// folder, for one) is an argument error, and so is a value not in the command line's own form
// (--size, --attr, --cache-limit). The rest is checked by the option table before any walk,
// its messages in the language --lang names.
// PATH may be left out only with --clear-cache or --saved; config.search_path is empty with the
// first. With --saved NAME the saved search's values are read first and every flag given
// overrides its value (a saved search that cannot be read is an error naming its file); the
// sound plays only with --sound.
// A request the input checks refuse returns 2 with the check's message; their warnings are
// left in out.warnings and the run goes ahead.
int parse_cli(int argc, char** argv, CliOptions& out, std::string& message);

// The folder the saved searches of `options` live in.
std::string saved_search_folder(const CliOptions& options);

}  // namespace qm::cli
