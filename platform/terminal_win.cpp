#include <windows.h>

#include "platform/terminal.h"

namespace qm::platform {

// A console answers GetConsoleMode; a file, a pipe and the NUL device do not.
bool stdout_is_terminal() {
    DWORD mode = 0;
    HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR &&
        ::GetConsoleMode(h, &mode);
}

}  // namespace qm::platform
