#include "cli/cli_output.h"

namespace qm::cli {

void print_message(const ResultMessage&, bool, std::ostream&, std::ostream&) {}

}  // namespace qm::cli
