// Turns the command line into a SearchConfig plus the CLI's own settings.
#pragma once

#include <string>
#include <vector>

#include "engine/search_config.h"

namespace qm::cli {

struct CliOptions {
    SearchConfig config;
    bool json = false;
    std::string lang = "English";
    std::string smtp_password_file;
};

// Parses argv. On --help or an argument error returns the exit status to use (0 or 2) and
// fills `message`; otherwise returns -1.
int parse_cli(int argc, char** argv, CliOptions& out, std::string& message);

}  // namespace qm::cli
