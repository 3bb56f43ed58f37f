// The wall clock the engine tests run on, and the names it gives clashing copies: such a copy is
// named "<ms>_" or "<ms>_<n>_" and its source name, where <ms> is this clock in milliseconds.
#pragma once

#include <cstddef>
#include <string>

namespace qm::test {

inline constexpr double kTestClock = 1700000000.25;  // 2023-11-14, a quarter past the second
inline const std::string kClashPrefix = "1700000000250_";

inline double test_clock() { return kTestClock; }

// The source name of a copy: its own name, or, for a clashing copy, what follows the test
// clock's prefix (and its number).
inline std::string source_name(const std::string& name) {
    if (!name.starts_with(kClashPrefix)) return name;
    std::size_t end = kClashPrefix.size();
    std::size_t digits = end;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits > end && digits < name.size() && name[digits] == '_') end = digits + 1;
    return name.substr(end);
}

}  // namespace qm::test
