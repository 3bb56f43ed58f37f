// The two parts of a path as the engine and the window name them: the folder and the name after
// it. Either slash separates, on every system: the paths come from both kinds of systems (typed
// roots, stored lists, archive members). The folder is everything before the last separator,
// except that a root keeps its separator, since a root has no shorter name: "/a" is in "/",
// "C:\a" in "C:\". A path without a separator is a name with no folder.
// The system's own path rules (POSIX, where '\' is a character of a name) are under platform/.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm::text {

constexpr bool is_path_separator(char c) { return c == '/' || c == '\\'; }

// Where the name begins: after the last separator, 0 when there is none.
constexpr std::size_t path_name_start(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

constexpr std::string_view path_name(std::string_view path) { return path.substr(path_name_start(path)); }

// The length of the folder part: path.substr(0, path_folder_size(path)) is the folder.
constexpr std::size_t path_folder_size(std::string_view path) {
    const std::size_t start = path_name_start(path);
    if (start == 0) return 0;
    const std::size_t cut = start - 1;
    const bool drive =
        cut == 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return cut == 0 || drive ? start : cut;
}

constexpr std::string_view path_folder(std::string_view path) { return path.substr(0, path_folder_size(path)); }

}  // namespace qm::text
