#include "platform/shell.h"

namespace qm::platform {

// POSIX desktops have no command that selects an item in "the" file manager; the window asks
// the desktop over D-Bus instead.
ShowResult show_in_file_manager(const std::string&) { return ShowResult::NotAvailable; }

}  // namespace qm::platform
