// Turns the command line into a SearchConfig plus the CLI's own settings. Option values are
// read through the window's own rules (request/option_text.h): masks split at commas and
// trimmed, dates that are not real dates give no bound, and so on.
#pragma once

#include <string>
#include <vector>

#include "engine/search_config.h"
#include "request/form_checks.h"

namespace qm::cli {

struct CliOptions {
    SearchConfig config;
    bool json = false;
    bool null_separated = false;  // -0: paths end with NUL, so names holding line feeds survive
    bool list_skipped = false;    // print each file or folder that could not be searched on stderr
    bool clear_cache = false;     // empty the cache folder before anything else (PATH may be left out)
    std::string lang = "English";
    std::string smtp_password_file;
    // The input checks' warnings (request/form_checks.h); run_cli prints them.
    std::vector<request::FormProblem> warnings;
};

// Parses argv. On --help, --version or an argument error returns the exit status to use (0 or
// 2) and fills `message` (the help text, the version line, or the error and a pointer to
// --help); otherwise returns -1.
// The SMTP password is read here from --smtp-password-file; a file that cannot be read (a
// folder, for one) is an argument error, and so is an encoding name that is not known. The
// walk's values (--max-depth, --within, --time, an empty PATH among several) are checked here
// too, before any walk; their messages are in the language --lang names.
// PATH may be left out only with --clear-cache; config.search_path is empty then.
// A request the input checks refuse returns 2 with the check's message; their warnings are
// left in out.warnings and the run goes ahead.
int parse_cli(int argc, char** argv, CliOptions& out, std::string& message);

}  // namespace qm::cli
