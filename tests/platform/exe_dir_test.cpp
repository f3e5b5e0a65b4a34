/*
 * Checks that the program's folder ends with a slash and holds the executable test_platform.
 */
#include "platform/exe_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(ExeDir, EndsWithSlashAndHoldsTheTestProgram) {
    std::string dir = platform_exe_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_EQ(access((dir + "test_platform").c_str(), X_OK), 0) << dir;
}
