// Where the program lives: the folder of the running executable.
#pragma once

#include <string>

namespace qm::platform {

// The folder that holds the running executable, without a trailing separator; "." when unknown.
std::string executable_dir();

}  // namespace qm::platform
