#include "engine/archive/member_path.h"

#include <string_view>

namespace qm {

namespace {

// The one home of the mark between the levels of a member's place.
constexpr std::string_view kLevelMark = " > ";

}  // namespace

std::string display_path(const MemberPath& place) {
    std::string out = place.archive;
    for (const std::string& level : place.chain) {
        out += kLevelMark;
        out += level;
    }
    out += kLevelMark;
    out += place.member;
    return out;
}

std::size_t inside_start(const MemberPath& place) { return place.archive.size() + kLevelMark.size(); }

std::size_t member_start(const MemberPath& place) {
    std::size_t at = inside_start(place);
    for (const std::string& level : place.chain) at += level.size() + kLevelMark.size();
    return at;
}

}  // namespace qm
