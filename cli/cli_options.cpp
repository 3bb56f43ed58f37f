#include "cli/cli_options.h"

namespace qm::cli {

int parse_cli(int, char**, CliOptions&, std::string& message) {
    message = "quillmere-cli: not built yet\n";
    return 2;
}

}  // namespace qm::cli
