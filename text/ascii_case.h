// ASCII case, the rule of every name that is matched without regard to case but is not
// Unicode text to fold: file-type suffixes, option and unit names, settings keys, archive and
// document suffixes, the cache's token stream and the sort order of names. A..Z and a..z are
// each other's case; every other byte, and every code point past ASCII, is its own lower case.
// Inline and constexpr: the name-mask matcher and the summary's tokeniser call it per byte.
#pragma once

#include <string>
#include <string_view>

namespace qm::text {

constexpr bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
constexpr bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr unsigned char lower_ascii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
constexpr char32_t lower_ascii(char32_t c) { return is_ascii_upper(c) ? c + (U'a' - U'A') : c; }

inline std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// Whether `text` is `lower` when its ASCII capitals are made small; `lower` is in lower case.
constexpr bool equals_lower_ascii(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower_ascii(text[i]) != lower[i]) return false;
    return true;
}

}  // namespace qm::text
