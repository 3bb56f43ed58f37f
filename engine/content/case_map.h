// Unicode case for the content test, from ICU: the full lower-case mapping of the root locale
// (locale-independent; capital I with dot above becomes two characters; a final capital sigma
// becomes a final small sigma), and the reverse views the fast paths need to know which
// characters of a text can turn into a given character. Tables are built once per process on
// first use; after that every function is read-only and safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Full lower-case mapping of well-formed UTF-8 text, replacing the contents of `out`.
void lower_full(std::string_view utf8, std::string& out);
std::string lower_full(std::string_view utf8);

// Every code point whose full lower-case form contains `target`, in context or not (the capital
// sigma counts for both small sigmas). Sorted.
std::vector<char32_t> lower_sources(char32_t target);

// Every code point that simple case folding makes equal to `c`, `c` included. Sorted.
std::vector<char32_t> fold_class(char32_t c);

// Decodes well-formed UTF-8 into code points.
std::u32string utf8_code_points(std::string_view utf8);

}  // namespace qm
