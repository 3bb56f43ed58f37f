// Showing a file in the system file manager with the item selected.
#pragma once

#include <string>

namespace qm::platform {

enum class ShowResult { Shown, Failed, NotAvailable };

// Windows: normalises the path (backslashes, "." and ".." resolved) and starts
// `explorer /select,"<path>"` without waiting. Elsewhere there is no such command-line
// service and the answer is NotAvailable, so the caller uses the desktop's own means.
ShowResult show_in_file_manager(const std::string& utf8_path);

// The command line used on Windows for a normalised path (exposed for tests).
std::wstring explorer_select_command(const std::wstring& normalised_path);

}  // namespace qm::platform
