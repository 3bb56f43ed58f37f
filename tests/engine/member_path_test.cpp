// A member's place made into its display text: the one text the list, the JSON lines and the
// CSV show, and the offsets the window's columns cut it at.
#include "engine/archive/member_path.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(MemberPath, DisplayTextJoinsEveryLevel) {
    const struct {
        const char* name;
        MemberPath place;
        std::string display;
        std::string inside;  // the text from inside_start on
        std::string member;  // the text from member_start on
    } rows[] = {
        {"on disk", {"/d/a.zip", {}, "docs/a.txt"}, "/d/a.zip > docs/a.txt", "docs/a.txt", "docs/a.txt"},
        {"two levels",
         {"/d/outer.zip", {"mid.tar.gz", "inner.zip"}, "note.txt"},
         "/d/outer.zip > mid.tar.gz > inner.zip > note.txt",
         "mid.tar.gz > inner.zip > note.txt",
         "note.txt"},
        // Names that hold the mark themselves stay whole: the offsets come from the parts.
        {"mark in every part",
         {"/d/x > y.zip", {"a > b.tar"}, "c > d.txt"},
         "/d/x > y.zip > a > b.tar > c > d.txt",
         "a > b.tar > c > d.txt",
         "c > d.txt"},
        {"empty member", {"/d/a.zip", {"in.zip"}, ""}, "/d/a.zip > in.zip > ", "in.zip > ", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string display = display_path(row.place);
        EXPECT_EQ(display, row.display);
        EXPECT_EQ(display.substr(inside_start(row.place)), row.inside);
        EXPECT_EQ(display.substr(member_start(row.place)), row.member);
        EXPECT_EQ(display.substr(0, row.place.archive.size()), row.place.archive);
    }
    // Two places one text cannot tell apart are still two places.
    const MemberPath literal{"/d/o.zip", {}, "in.zip > n.txt"}, nested{"/d/o.zip", {"in.zip"}, "n.txt"};
    EXPECT_EQ(display_path(literal), display_path(nested));
    EXPECT_NE(literal, nested);
}

}  // namespace
}  // namespace qm
