// Runs part of a test as a user without privileges, so that permission bits hold even when the
// tests themselves run as root (as they do in CI): root opens any file and folder whatever its
// mode, and a test of refused access would check nothing. Header-only, for GoogleTest tests.
//
// Not for tests that hold threads of their own at the time of the call: the part runs in a
// forked child.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace qm::test {

// The user and group "nobody" / "nogroup" on Debian.
inline constexpr uid_t kUnprivilegedId = 65534;

// Runs `body` as it is when the process is not root. As root: every file and folder below
// `tree` (and `tree` itself) is handed to uid and gid 65534, and `body` runs in a forked child
// that has dropped to that user and group for good. The child's failures are reported by the
// child as they happen; its exit status then fails the test here, so that the test passes only
// when `body` ran to the end as the unprivileged user without a failure.
inline void run_unprivileged(const std::string& tree, const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    namespace fs = std::filesystem;
    ASSERT_EQ(::lchown(tree.c_str(), kUnprivilegedId, kUnprivilegedId), 0) << tree;
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        ASSERT_EQ(::lchown(entry.path().c_str(), kUnprivilegedId, kUnprivilegedId), 0) << entry.path();

    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork failed";
    if (pid == 0) {
        int status = 3;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0 ||
            ::setuid(0) == 0) {
            std::fprintf(stderr, "cannot drop to uid/gid %u\n", static_cast<unsigned>(kUnprivilegedId));
        } else if (::access(tree.c_str(), R_OK | W_OK | X_OK) != 0) {
            // The folder holding the temporary trees must let everyone pass (as /tmp does).
            std::fprintf(stderr, "%s cannot be reached by uid %u\n", tree.c_str(),
                         static_cast<unsigned>(kUnprivilegedId));
        } else {
            try {
                body();
                status = ::testing::Test::HasFailure() ? 1 : 0;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "exception: %s\n", e.what());
                status = 2;
            }
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged part ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged part failed as uid " << kUnprivilegedId
                                      << " (its messages are above)";
}

}  // namespace qm::test
