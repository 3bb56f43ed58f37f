/*
 * Reads a keyword in two passes: blanks go first, so they may even split a pair, then the digits
 * are taken two at a time.
 */
#include "engine/content/hex_keyword.h"

namespace qm {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_pair_separator(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<std::string> parse_hex_keyword(std::string_view keyword) {
    std::string digits;
    digits.reserve(keyword.size());
    for (char c : keyword)
        if (c != ' ') digits.push_back(c);
    std::string bytes;
    for (std::size_t i = 0; i < digits.size();) {
        // Checked only where a pair would begin; a tab inside a pair reaches hex_value and gives
        // nullopt.
        if (is_pair_separator(digits[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= digits.size()) return std::nullopt;
        const int hi = hex_value(digits[i]);
        const int lo = hex_value(digits[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "4D" gives 4 * 16 + 13 = 77.
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return bytes;
}

}  // namespace qm
