/*
 * Joins with a backslash unless the folder is empty, ends in either slash or is a bare drive: "C:"
 * and "x" give "C:x".
 */
#include "platform/join_path.h"

namespace qm::platform {

char path_separator() { return '\\'; }

void join_path_into(std::string& out, std::string_view folder, std::string_view name) {
    out.assign(folder);
    bool bare_drive = out.size() == 2 && out[1] == ':';
    if (!out.empty() && out.back() != '\\' && out.back() != '/' && !bare_drive) out.push_back('\\');
    out.append(name);
}

}  // namespace qm::platform
