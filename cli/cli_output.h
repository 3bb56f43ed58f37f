// Prints result messages as plain lines or as JSON objects, one per line.
#pragma once

#include <ostream>

#include "engine/result_queue.h"

namespace qm::cli {

void print_message(const ResultMessage& msg, bool json, std::ostream& out, std::ostream& err);

}  // namespace qm::cli
