#include <iostream>

#include "cli/cli_options.h"

int main(int argc, char** argv) {
    qm::cli::CliOptions opts;
    std::string message;
    int rc = qm::cli::parse_cli(argc, argv, opts, message);
    std::cerr << message;
    return rc < 0 ? 0 : rc;
}
