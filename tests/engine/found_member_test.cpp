// Found members read and extracted from what the window keeps of them, their place: the data
// comes through the engine's member reader, and hostile member names never put a file outside
// the chosen folder.
#include "engine/archive/found_member.h"
#include "tests/support/archive_builders.h"
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qm::archive {
namespace {

namespace fs = std::filesystem;
using test::tar_file;
using test::zip_member;

using Files = std::vector<std::pair<std::string, std::string>>;

// The buffer is deliberately tiny: "nested six" has 10 bytes and needs at least two reads, so a
// stream has to keep its position between calls. A negative result ends the loop just as the end
// of data does, and a failed read then shows as text that is too short.
std::string read_all(ByteStream& s) {
    std::string out;
    char buf[7];
    for (long long n; (n = s.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Every regular file under `root`, relative to it.
std::vector<std::string> files_under(const std::string& root) {
    // Directories are left out, and paths use forward slashes on every platform. Sorting is needed
    // because directory iteration has no defined order, while callers compare whole lists.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// A place is the archive on disk, then the chain of archives nested inside it from the outermost
// in, then the member's name in the innermost one.
TEST(FoundMember, ReadsMembersByTheirPlace) {
    test::TempTree tree;
    tree.write("a.zip", test::make_zip({zip_member("dir/one.txt", "zip one"), zip_member("two.txt", "zip two", 0)}));
    tree.write("b.tar.gz",
               test::make_tar({tar_file("x/three.txt", "tar three"), tar_file("four.txt", "tar four")},
                              test::TarFilter::Gzip));
    // This is compressed text with no tar inside; its single member goes by the file's name
    // without ".gz", which is the "c.txt" asked for below.
    tree.write("c.txt.gz", test::compress("gz five", test::TarFilter::Gzip));
    // Nested: a zip inside a tar.gz inside a zip, as the run reports its members; beside it, a
    // member whose own name is what the nested one's display text reads.
    const std::string inner = test::make_zip({zip_member("deep/six.txt", "nested six")});
    const std::string middle = test::make_tar({tar_file("inner.zip", inner)}, test::TarFilter::Gzip);
    tree.write("outer.zip",
               test::make_zip({zip_member("middle.tar.gz > inner.zip > deep/six.txt", "one name"),
                               zip_member("middle.tar.gz", middle)}));
    const std::string outer = tree.path("outer.zip");
    const struct {
        MemberPath place;
        std::string expected;  // empty: not found
    } rows[] = {
        {{tree.path("a.zip"), {}, "dir/one.txt"}, "zip one"},
        {{tree.path("a.zip"), {}, "two.txt"}, "zip two"},
        {{tree.path("b.tar.gz"), {}, "x/three.txt"}, "tar three"},
        {{tree.path("b.tar.gz"), {}, "four.txt"}, "tar four"},
        {{tree.path("c.txt.gz"), {}, "c.txt"}, "gz five"},
        {{outer, {"middle.tar.gz", "inner.zip"}, "deep/six.txt"}, "nested six"},
        {{outer, {}, "middle.tar.gz > inner.zip > deep/six.txt"}, "one name"},
        {{outer, {"middle.tar.gz", "inner.zip"}, "deep/gone.txt"}, ""},
        {{outer, {"middle.tar.gz > inner.zip"}, "deep/six.txt"}, ""},  // no such level
        {{tree.path("a.zip"), {}, "missing.txt"}, ""},
        {{tree.path("gone.zip"), {}, "one.txt"}, ""},
    };
    for (const auto& row : rows) {
        // The level count tells apart the two rows whose display text is the same: one has a chain
        // of 2, the other a chain of 0.
        SCOPED_TRACE(display_path(row.place) + " in " + std::to_string(row.place.chain.size()) + " levels");
        std::string error;
        auto stream = open_found_member(row.place, {}, nullptr, &error);
        // A missing member, a missing level and a missing archive must all end the same way, with
        // a null stream and a message.
        if (row.expected.empty()) {
            EXPECT_EQ(stream, nullptr);
            EXPECT_FALSE(error.empty());
        } else {
            // Must be an ASSERT, since the stream is dereferenced next.
            ASSERT_NE(stream, nullptr) << error;
            EXPECT_EQ(read_all(*stream), row.expected);
        }
    }
}

TEST(FoundMember, ExtractsUnderASafeNameInsideTheFolderOnly) {
    // A null expected_name means the exact name is left open, and only the general checks at the
    // end of the loop apply.
    const struct {
        const char* stored;
        const char* expected_name;
    } rows[] = {
        {"../../x.txt", "x.txt"}, {"/etc/abs.txt", "abs.txt"}, {"C:\\win\\drive.txt", "drive.txt"},
        {"C:colon.txt", nullptr},  // any name without the drive colon
        {"sub/..", nullptr},      {"aux.txt", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        // The folder lies two levels below "deep", so "../../x.txt" taken literally would land at
        // "deep/x.txt", still under the tree's root where files_under would list it. Each row gets
        // a new tree, so no earlier output can affect the name.
        test::TempTree tree(Files{{"deep/inside/out/", ""}});
        tree.write("deep/inside/m.zip", test::make_zip({zip_member(row.stored, "payload")}));
        const std::string folder = tree.path("deep/inside/out");
        // The member path as the run reports it: the ZIP reader's reading of the stored name.
        std::string member_path = row.stored;
        std::replace(member_path.begin(), member_path.end(), '\\', '/');
        std::string error;
        const auto written =
            extract_found_member({tree.path("deep/inside/m.zip"), {}, member_path}, folder, 1700000000.0, &error);
        ASSERT_TRUE(written) << error;
        // The file must sit directly in the folder: directories in the stored name, such as "win"
        // in the drive path, are not recreated.
        EXPECT_EQ(fs::path(*written).parent_path(), fs::path(folder));
        EXPECT_EQ(test::TempTree::read_file(*written), "payload");
        const std::string name = fs::path(*written).filename().string();
        if (row.expected_name) {
            EXPECT_EQ(name, row.expected_name);
        }
        EXPECT_EQ(name.find_first_of(":/\\"), std::string::npos);
        // The last part of "sub/.." is itself "..", so taking the last part of a path is not
        // enough to get a usable name.
        EXPECT_NE(name, "..");
        // AUX is a device name reserved by Windows, even with an extension.
        EXPECT_NE(name, "aux.txt");
        // Lists the whole tree rather than the folder, so a file written elsewhere in it, or a
        // second one left beside the result, fails the test.
        EXPECT_EQ(files_under(tree.root()), (std::vector<std::string>{"deep/inside/m.zip", "deep/inside/out/" + name}));
    }
}

// The folder already holds a file with the member's name, so extraction has to choose another name
// and return the path it really used.
TEST(FoundMember, ExtractNeverReplacesAFileAndFailsCleanly) {
    test::TempTree tree(Files{{"out/note.txt", "mine"}});
    tree.write("m.zip", test::make_zip({zip_member("note.txt", "theirs")}));
    std::string error;
    const auto written =
        extract_found_member({tree.path("m.zip"), {}, "note.txt"}, tree.path("out"), 1700000000.0, &error);
    ASSERT_TRUE(written) << error;
    EXPECT_NE(*written, tree.path("out/note.txt"));
    EXPECT_EQ(test::TempTree::read_file(tree.path("out/note.txt")), "mine");
    EXPECT_EQ(test::TempTree::read_file(*written), "theirs");

    // A damaged member (bad CRC) leaves nothing behind.
    test::ZipMember bad = zip_member("bad.txt", "data");
    bad.crc = 1;
    tree.write("bad.zip", test::make_zip({bad}));
    // Taken after the first extraction, so it holds both the user's file and the extracted one; an
    // equal list afterwards means the failed call added no partial file and removed neither.
    const auto before = files_under(tree.path("out"));
    EXPECT_FALSE(extract_found_member({tree.path("bad.zip"), {}, "bad.txt"}, tree.path("out"), 1700000000.0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(files_under(tree.path("out")), before);
}

}  // namespace
}  // namespace qm::archive
