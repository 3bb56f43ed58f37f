/*
 * Checks where the program looks for its own folder, its settings and its cache, and whether a
 * folder counts as writable. Questions about write permission go through ask_unprivileged, because
 * root would get a different answer from an ordinary user. The Folders tree supplies the folders
 * these questions are about. The last test sets environment variables and compares the per-user
 * folders derived from them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/paths.h"
#include "tests/support/env_var.h"
#include "tests/support/temp_tree.h"

namespace {

using qm::platform::folder_writable;
using qm::platform::settings_folder;

// Runs `ask` as a user without special rights and returns its answer. Root may write into
// any folder, so as root the question is put by a child process that gives up root first.
bool ask_unprivileged(const std::function<bool()>& ask) {
    if (::geteuid() != 0) return ask();
    // The child's answer comes back as its exit status: 1 for yes, 0 for no, 3 when it could not
    // give up root. Nothing else it changes in memory reaches the parent, a failed EXPECT
    // included.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it. `_exit` ends the child without running the exit handlers or flushing the stream
        // buffers it copied from the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(ask() ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    // Checked on its own, because a 3 would otherwise be returned as "no" and satisfy the rows
    // that expect false.
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop root";
    return WEXITSTATUS(status) == 1;
}

// A tree with a folder anyone may write, one nobody but root may write, and a plain file.
struct Folders {
    // Built before the constructor body runs, so the chmod calls find their folders. The root's
    // 0755 lets the unprivileged child pass through to the folders inside.
    qm::test::TempTree tree{{{"open/", ""}, {"locked/", ""}, {"file.txt", "x"}}};
    Folders() {
        ::chmod(tree.root().c_str(), 0755);
        ::chmod(tree.path("open").c_str(), 0777);
        ::chmod(tree.path("locked").c_str(), 0555);
    }
};

// Sets or clears an environment variable for one scope.
using qm::test::EnvVar;

}  // namespace

// Relies on the test binary being named test_platform_paths.
TEST(Paths, ExecutableDirHoldsTheRunningTest) {
    std::string dir = qm::platform::executable_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(::access((dir + "/test_platform_paths").c_str(), X_OK), 0) << dir;
}

TEST(Paths, FolderWritableAsAnOrdinaryUser) {
    Folders f;
    struct Row {
        const char* name;
        std::string dir;
        bool writable;
    } rows[] = {
        {"folder open to all", f.tree.path("open"), true},
        {"read-only folder", f.tree.path("locked"), false},
        {"missing folder", f.tree.path("missing"), false},
        {"a file, not a folder", f.tree.path("file.txt"), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ask_unprivileged([&] { return folder_writable(r.dir); }), r.writable);
    }
}

TEST(Paths, SettingsStayBesideAWritableProgramElseGoToTheUserFolder) {
    Folders f;
    // The test never creates this folder, so the fallback has to be chosen without its being
    // there.
    const std::string user = f.tree.path("home/.config/quillmere");
    // Both conditions are joined inside the lambda because a single yes or no is all that comes
    // back from the child.
    EXPECT_TRUE(ask_unprivileged([&] {
        auto s = settings_folder(f.tree.path("open"), user);
        return s.portable && s.path == f.tree.path("open");
    }));
    EXPECT_TRUE(ask_unprivileged([&] {
        auto s = settings_folder(f.tree.path("locked"), user);
        return !s.portable && s.path == user;
    }));
}

TEST(Paths, UserFoldersFollowTheirXdgVariables) {
    struct Row {
        const char* name;
        // Unset and empty are different inputs: nullopt clears the variable, while "" sets it to
        // an empty text.
        std::optional<std::string> xdg, home;
        std::string expected;  // "~" is the fallback folder below HOME
    } rows[] = {
        {"absolute variable", "/x/cfg", "/home/u", "/x/cfg/quillmere"},
        {"relative variable is ignored", "cfg", "/home/u", "/home/u/~/quillmere"},
        {"empty variable is ignored", "", "/home/u", "/home/u/~/quillmere"},
        {"no variable", std::nullopt, "/home/u/", "/home/u/~/quillmere"},
    };
    const struct {
        const char* variable;
        const char* fallback;
        std::string (*folder)();
    } kinds[] = {{"XDG_CONFIG_HOME", ".config", qm::platform::user_settings_dir},
                 {"XDG_CACHE_HOME", ".cache", qm::platform::user_cache_dir}};
    for (const auto& kind : kinds) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(kind.variable) + ": " + r.name);
            EnvVar xdg(kind.variable, r.xdg), home("HOME", r.home);
            std::string expected = r.expected;
            // Puts the kind's own folder in place of the mark: "/home/u/~/quillmere" becomes
            // "/home/u/.config/quillmere" for settings and "/home/u/.cache/quillmere" for the
            // cache. The row with an absolute variable has no "~" and stays as it is.
            if (const auto at = expected.find('~'); at != std::string::npos) expected.replace(at, 1, kind.fallback);
            EXPECT_EQ(kind.folder(), expected);
        }
    }
}
