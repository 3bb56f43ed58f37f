#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/paths.h"

TEST(Paths, ExecutableDirHoldsTheRunningTest) {
    std::string dir = qm::platform::executable_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(::access((dir + "/test_platform_paths").c_str(), X_OK), 0) << dir;
}
