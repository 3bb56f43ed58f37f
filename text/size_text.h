// The two texts of a byte count. Both step by 1024 through B, KB, MB, GB and TB, with PB for
// everything beyond, and show two decimals (rounded to even on a tie); they differ only below
// 1 KB. They are shown to users side by side in different places, so each keeps its own form:
//   size_text_two_decimals: "1023.00 B" - the end-of-run summary, the report and its mail;
//   size_text_whole_bytes:  "1023 B"    - the window while a run goes on, its size column and
//                                         the cache size.
// Pure functions; any thread may call them.
#pragma once

#include <string>

namespace qm::text {

std::string size_text_two_decimals(double bytes);
std::string size_text_whole_bytes(double bytes);

}  // namespace qm::text
