// Host clock and whole-file replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/host_clock.h"
#include "tests/support/test_paths.h"

namespace {
namespace fs = std::filesystem;

// Reads in binary so the comparison sees the exact bytes. A file that cannot be opened also gives
// an empty string, so an empty result alone does not prove that the file exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The sleeps sit between two clock readings, so a zero sleep that never returned would hang the
// test here. The comparison allows equal readings, because a pause of one microsecond need not
// move a millisecond counter.
TEST(HostClock, MillisecondsNeverGoBackAndZeroSleepsReturn) {
    u64 a = clock_host_milliseconds();
    clock_sleep_us(0);
    clock_sleep_ms(0);
    clock_sleep_us(1);
    u64 b = clock_host_milliseconds();
    EXPECT_GE(b, a);
}

TEST(AtomicFile, WritesAndReplacesWithoutLeftovers) {
    std::string dir = test_temp_dir("atomic");
    std::string path = dir + "/state.toml";
    std::string err;
    ASSERT_TRUE(platform_write_file_atomic(path, "first", 5, &err)) << err;
    EXPECT_EQ(slurp(path), "first");
    ASSERT_TRUE(platform_write_file_atomic(path, "second!", 7, &err)) << err;
    EXPECT_EQ(slurp(path), "second!");
    ASSERT_TRUE(platform_write_file_atomic(path, "", 0, &err)) << err;
    EXPECT_EQ(slurp(path), "");
    int entries = 0;
    // Each entry adds 1, since its path is never empty. The expected total of 1 is state.toml
    // itself, which also proves that the zero-length write left a file behind.
    for (auto& e : fs::directory_iterator(dir)) entries += (int)!e.path().empty();
    EXPECT_EQ(entries, 1) << "no temporary file left";
}

TEST(AtomicFile, FailuresLeaveTheTargetAlone) {
    std::string dir = test_temp_dir("atomic-fail");
    std::string err;
    EXPECT_FALSE(platform_write_file_atomic(dir + "/missing/x.bin", "a", 1, &err));
    EXPECT_NE(err.find("cannot create"), std::string::npos) << err;
    // A directory in the target's place is not replaced.
    fs::create_directory(dir + "/taken");
    // The unnamed stream closes at the end of this statement, so the file is on disk before the
    // replacement is tried.
    std::ofstream(dir + "/taken/keep") << "k";
    EXPECT_FALSE(platform_write_file_atomic(dir + "/taken", "a", 1, &err));
    EXPECT_TRUE(fs::exists(dir + "/taken/keep"));
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir)) entries += (int)!e.path().empty();
    EXPECT_EQ(entries, 1) << "only the directory: the temporary file was removed";
    EXPECT_FALSE(platform_write_file_atomic("", "a", 1, &err));
}
}  // namespace
