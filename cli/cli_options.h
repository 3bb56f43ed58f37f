// Turns the command line into a SearchConfig plus the CLI's own settings. Option values are
// read the way the window reads its controls: masks split at commas and trimmed, dates that
// are not real dates give no bound, and so on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/search_config.h"

namespace qm::cli {

struct CliOptions {
    SearchConfig config;
    bool json = false;
    bool null_separated = false;  // -0: paths end with NUL, so names holding line feeds survive
    std::string lang = "English";
    std::string smtp_password_file;
};

// Parses argv. On --help, --version or an argument error returns the exit status to use (0 or
// 2) and fills `message` (the help text, the version line, or the error and a pointer to
// --help); otherwise returns -1.
// The SMTP password is read here from --smtp-password-file; a file that cannot be read (a
// folder, for one) is an argument error, and so is an encoding name that is not known.
int parse_cli(int argc, char** argv, CliOptions& out, std::string& message);

// The helpers behind the options, as the window reads the same texts.
// Split at every comma, each piece trimmed; empty pieces stay.
std::vector<std::string> split_masks(std::string_view text);
// Trimmed, split at every comma, each piece trimmed; empty pieces are dropped.
std::vector<std::string> split_keywords(std::string_view text);
// "YYYY-M-D" (four-digit year, one- or two-digit month and day) naming a real date, at 00:00:00.
std::optional<LocalDateTime> parse_date_safe(std::string_view text);

// A whole decimal number (blanks around it and a sign allowed), or 587 for any other text.
int parse_port(std::string_view text);

struct SizeBound {
    std::string op;
    double bytes = 0;
};
// Operator (">", "<" or "="), a number (sign, fraction and exponent allowed) and an optional
// unit B, KB, MB or GB (any case), blanks allowed between; nullopt when the text is not that.
std::optional<SizeBound> parse_size(std::string_view text);

}  // namespace qm::cli
