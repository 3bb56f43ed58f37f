/*
 * Returns the joined path as a new string, which join_path_into fills.
 */
#include "platform/join_path.h"

namespace qm::platform {

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out;
    join_path_into(out, folder, name);
    return out;
}

}  // namespace qm::platform
