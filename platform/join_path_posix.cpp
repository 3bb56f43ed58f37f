/*
 * Joins with '/', added only when a non-empty folder lacks one: "a" and "b" give "a/b".
 */
#include "platform/join_path.h"

namespace qm::platform {

char path_separator() { return '/'; }

void join_path_into(std::string& out, std::string_view folder, std::string_view name) {
    out.assign(folder);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
}

}  // namespace qm::platform
