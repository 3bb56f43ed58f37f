// MemberPath: where an archive member is, kept as its parts: the archive file on disk, the
// archives inside it that lead to the member's own archive, and the member's path there. The
// display text joins them with a blank, a greater-than sign and a blank; that text is made by
// display_path and nowhere else, and never split again: on Linux a file name, and anywhere a
// member's name, may itself hold the same three characters. Plain value.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm {

struct MemberPath {
    std::string archive;             // the archive file on disk
    std::vector<std::string> chain;  // member paths of the archives within it, outermost first
    std::string member;              // the member's path as its own archive stores it

    bool operator==(const MemberPath&) const = default;
};

// The display path: the archive, every archive of the chain and the member, each after the
// first with the level mark in front ("/d/a.zip > in.tar > note.txt").
std::string display_path(const MemberPath& place);
// Where, in display_path(place), the text after the archive on disk begins (the chain and the
// member) and where the member's own path begins.
std::size_t inside_start(const MemberPath& place);
std::size_t member_start(const MemberPath& place);

}  // namespace qm
