#include "platform/folder_watch.h"

namespace qm::platform {

// Not built for Windows yet (ReadDirectoryChangesW would go here): the window's schedule stands in.
std::unique_ptr<FolderWatch> watch_folders(const std::vector<std::string>&, std::size_t, std::string& why,
                                           const std::vector<std::string>&) {
    why = "watching folders for changes is not available on this system";
    return nullptr;
}

}  // namespace qm::platform
