// The one white-space rule for typed and stored texts: Unicode White_Space (ASCII blanks and
// line breaks plus Unicode's spaces, such as U+00A0 and U+3000), with the ASCII information
// separators 0x1C-0x1F. The settings files, the request rules of both front ends and the window
// trim with it. UTF-8 is decoded by text/utf8.h; whole-text validation is is_valid_utf8 in
// text_codecs.h. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm {

bool is_white_space(char32_t cp);

// `text` without the white space at both ends.
std::string_view trim_white_space(std::string_view text);

// The number of white-space characters (not bytes) that `text` begins with.
std::size_t leading_white_space(std::string_view text);

}  // namespace qm
