// UTF-8 helpers for the stored files: validation, decoding one character, and white space as
// the stored texts understand it (ASCII blanks and line breaks plus Unicode's spaces, such as
// U+00A0 and U+3000). Pure functions.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm::settings {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes the character starting at `text[pos]`. Returns its length in bytes and stores the
// code point; returns 0 for an ill-formed sequence.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp);

bool is_white_space(char32_t cp);

// `text` without the white space at both ends.
std::string_view trim_white_space(std::string_view text);

// The number of white-space characters (not bytes) that `text` begins with.
std::size_t leading_white_space(std::string_view text);

}  // namespace qm::settings
