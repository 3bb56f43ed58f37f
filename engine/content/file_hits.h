// The hits of one matching file, as the content test counts and lists them while it reads the
// file: every hit counted, the matching lines listed up to the run's limit. Plain value, made
// by the thread that tests the file and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qm {

struct HitLine {
    std::uint64_t line = 0;    // from 1 (lines counted in the decoded text); hex: the hit's byte offset
    std::uint64_t column = 0;  // from 1, in characters of the decoded line; hex: 0
    std::string text;          // UTF-8: the line, cut to a window around its hits when long
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // byte ranges of `text` that are hits
};

struct FileHits {
    std::uint64_t hits = 0;            // every hit, however many lines are listed
    std::uint64_t matching_lines = 0;  // lines holding at least one hit
    std::vector<HitLine> lines;        // the first matching lines, at most the run's limit
    bool capped() const { return lines.size() < matching_lines; }
};

}  // namespace qm
