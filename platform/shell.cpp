#include "platform/shell.h"

namespace qm::platform {

std::wstring explorer_select_command(const std::wstring& normalised_path) {
    // Windows names cannot hold a double quote, so quoting the whole path is enough.
    return L"explorer /select,\"" + normalised_path + L"\"";
}

}  // namespace qm::platform
