// Conversion between the UTF-8 path texts used by this module and std::filesystem paths, so
// that non-ASCII names work on every platform (a plain std::string would be read in the
// Windows code page there).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::settings {

inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace qm::settings
