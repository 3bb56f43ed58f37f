#include "platform/helper_process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_tree.h"

namespace qm::platform {
namespace {

// A helper beside the program (a build folder) wins; otherwise the installed layout's private
// folder, which is never on the PATH, is where it is looked for.
TEST(HelperProgramPath, BesideTheProgramElseThePackagesPrivateFolder) {
    test::TempTree tree({{"build/quillmere-pdftext", "#!/bin/sh\n"},
                         {"usr/bin/quillmere", ""},
                         {"usr/libexec/quillmere/quillmere-pdftext", "#!/bin/sh\n"}});
    ASSERT_EQ(chmod(tree.path("build/quillmere-pdftext").c_str(), 0755), 0);
    EXPECT_EQ(helper_program_path_in(tree.path("build"), "quillmere-pdftext"), tree.path("build/quillmere-pdftext"));
    const std::string installed = helper_program_path_in(tree.path("usr/bin"), "quillmere-pdftext");
    EXPECT_EQ(installed, tree.path("usr/bin") + "/../libexec/quillmere/quillmere-pdftext");
    struct stat st {};
    EXPECT_EQ(stat(installed.c_str(), &st), 0) << installed;
}

}  // namespace
}  // namespace qm::platform
