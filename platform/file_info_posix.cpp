#include <sys/stat.h>

#include "platform/file_info.h"

namespace qm::platform {

namespace {

constexpr std::uint32_t kReadOnly = 1;
constexpr std::uint32_t kHidden = 2;

bool name_is_hidden(const std::string& path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    std::size_t slash = path.rfind('/', end - 1);
    std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    return begin < end && path[begin] == '.';
}

}  // namespace

std::optional<FileInfo> file_info(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileInfo info;
    info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    info.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    if (name_is_hidden(path)) info.attributes |= kHidden;
    if ((st.st_mode & S_IWUSR) == 0) info.attributes |= kReadOnly;
    return info;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace qm::platform
