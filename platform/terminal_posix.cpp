/*
 * Asks isatty about standard output; a closed descriptor counts as no terminal.
 */
#include <unistd.h>

#include "platform/terminal.h"

namespace qm::platform {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace qm::platform
