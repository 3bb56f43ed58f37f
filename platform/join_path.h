// Joining a folder path and a name with the platform's separator: the one rule every path the
// program builds follows. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform {

// The platform's own path separator: '\\' on Windows, '/' elsewhere.
char path_separator();

// Sets `out` to `folder` joined with `name` by the platform's separator. A separator that
// `folder` already ends with is not doubled (on Windows neither is one after a bare drive "C:");
// an empty `folder` gives `name` alone.
void join_path_into(std::string& out, std::string_view folder, std::string_view name);
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace qm::platform
