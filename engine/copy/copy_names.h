// The one rule that makes a file name fit a byte budget, for every name the copy folder gets:
// clash names with their millisecond prefix and the names of extracted archive members.
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::copy {

// The longest name, in bytes, that the file systems copies go to all accept.
constexpr std::size_t kMaxNameBytes = 255;

// `name` when it has at most `max_bytes` bytes; otherwise its stem cut short so that stem and
// extension together fit, never inside a UTF-8 character. The extension runs from the last
// "." that does not begin the name; one longer than half the budget is not kept, and then the
// whole name is cut.
std::string fit_name(std::string_view name, std::size_t max_bytes);

}  // namespace qm::copy
