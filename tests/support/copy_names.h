// Reading the names in a run's copy folder: a copy whose name clashed carries a millisecond
// prefix, which the tests take off to compare copies with their sources.
#pragma once

#include <cstddef>
#include <string>

namespace qm::test {

// Takes the millisecond prefix of a clashing copy's name ("<ms>_" or "<ms>_<n>_") off.
inline std::string source_name(const std::string& name) {
    auto digits_end = [&](std::size_t i) {
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        return i;
    };
    std::size_t end = digits_end(0);
    if (end < 13 || end >= name.size() || name[end] != '_') return name;
    const std::size_t next = digits_end(end + 1);
    if (next > end + 1 && next < name.size() && name[next] == '_') end = next;
    return name.substr(end + 1);
}

}  // namespace qm::test
