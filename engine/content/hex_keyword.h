// Hex keywords: "4D 5A", "4d5a" and "4 D5A" all name the bytes 4D 5A.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Removes every blank, then reads pairs of hex digits (either case); tab, line feed, vertical
// tab, form feed and carriage return may stand between pairs. nullopt for any other character
// or an odd number of digits.
std::optional<std::string> parse_hex_keyword(std::string_view keyword);

}  // namespace qm
