// What a file's stamp tells beyond its identity: whether this process may read the file by its
// permission bits, checked against what an open of it says; and how long a write through a
// memory map may leave the stamp behind, as the kernel's settings give it.
#include "platform/file_stamp.h"
#include "platform/regular_file.h"
#include "tests/support/temp_tree.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace qm::platform {
namespace {

// Every class of the permission bits, as the unprivileged user sees files of root's, of its
// own and of its group's: the first class it falls in decides, however the others are set.
TEST(ReadPermission, GrantsExactlyWhatAnOpenOfTheFileGrants) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users can be made only as root";
    constexpr uid_t kRoot = 0, kNobody = test::kUnprivilegedId;
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool readable;  // by the unprivileged user
    };
    const Case cases[] = {
        {"root's, 0600", kRoot, kRoot, 0600, false},
        {"root's, 0640", kRoot, kRoot, 0640, false},
        {"root's, 0604", kRoot, kRoot, 0604, true},
        {"root's, 0644", kRoot, kRoot, 0644, true},
        {"root's, 0000", kRoot, kRoot, 0000, false},
        {"root's, its group 0060", kRoot, kNobody, 0060, true},
        {"root's, its group 0606", kRoot, kNobody, 0606, false},
        {"its own, 0400", kNobody, kNobody, 0400, true},
        {"its own, 0044", kNobody, kNobody, 0044, false},
        {"its own, 0000", kNobody, kRoot, 0000, false},
    };
    test::TempTree tree, scratch;
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    for (const Case& c : cases) {
        tree.write(c.name, "text");
        ASSERT_EQ(::chown(tree.path(c.name).c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(tree.path(c.name).c_str(), c.mode), 0);
    }
    // Root passes over every bit.
    const ReadPermission as_root = ReadPermission::of_process();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("as root: ") + c.name);
        const auto stamp = file_stamp(tree.path(c.name));
        ASSERT_TRUE(stamp);
        EXPECT_TRUE(as_root.grants(*stamp));
    }
    test::run_unprivileged(scratch.root(), [&] {
        const ReadPermission permission = ReadPermission::of_process();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto stamp = file_stamp(tree.path(c.name));
            ASSERT_TRUE(stamp);
            EXPECT_EQ(InputFile::open(tree.path(c.name)).has_value(), c.readable);
            EXPECT_EQ(permission.grants(*stamp), c.readable);
        }
    });
}

TEST(StampLag, IsTheKernelsExpiryAndWritebackInterval) {
    struct Case {
        const char* name;
        std::optional<std::string> expire, writeback;  // the settings' text; nullopt: missing
        double seconds;
    };
    const Case cases[] = {
        {"settings missing", std::nullopt, std::nullopt, 35},
        {"the kernel's defaults", "3000\n", "500\n", 35},
        {"a long expiry", "60000\n", "500\n", 605},
        {"short ones", "100", "50", 1.5},
        {"periodic writeback off", "3000\n", "0\n", 35},
        {"expiry unreadable", "soon\n", "500\n", 35},
        {"expiry negative", "-5\n", "500\n", 35},
        {"expiry with trailing text", "3000 cs\n", "700\n", 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree vm;
        if (c.expire) vm.write("dirty_expire_centisecs", *c.expire);
        if (c.writeback) vm.write("dirty_writeback_centisecs", *c.writeback);
        EXPECT_DOUBLE_EQ(stamp_lag_seconds(vm.root()), c.seconds);
    }
}

}  // namespace
}  // namespace qm::platform
