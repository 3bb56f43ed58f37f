// Whether the program's standard output goes to a terminal (someone watching it line by line)
// or to a file or pipe (another program, which is better served by large writes).
#pragma once

namespace qm::platform {

// True when standard output is a terminal (a console window on Windows).
bool stdout_is_terminal();

}  // namespace qm::platform
