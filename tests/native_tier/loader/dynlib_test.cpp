// The dynamic-library layer over the test modules: loader error texts, the
// export walk in sorted order with addresses equal to dlsym's, and the
// folder search by pattern with nanosecond file times.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "tests/native_tier/loader/native_cache_fixture.h"

namespace native_cache_test {
namespace {

TEST(DynLib, OpenFailureGivesTheLoadersText) {
    char error[256] = "";
    EXPECT_EQ(dynlib_open("/nonexistent/corvane/none.so", error, sizeof error), nullptr);
    // Only the file name is searched for, since the rest of the wording belongs to the system's
    // loader.
    EXPECT_NE(std::string(error).find("none.so"), std::string::npos) << error;
    // Closing null must do nothing, so a caller may close the result of a failed open without
    // testing it.
    dynlib_close(nullptr);
}

TEST(DynLib, ExportsAreWalkedSortedWithTheirAddresses) {
    for (const char* compiler : {"gcc", "tcc"}) {
        // have_tcc() looks for the tcc build of "two" and lets it stand for the other variants,
        // "extra" included.
        if (std::string(compiler) == "tcc" && !have_tcc()) continue;
        SCOPED_TRACE(compiler);
        // The error text is optional: a null buffer of size 0 is accepted.
        DynLib* lib = dynlib_open(built_module(compiler, "extra").c_str(), nullptr, 0);
        ASSERT_NE(lib, nullptr);
        // The callback captures nothing, so the handle and the results reach it through the user
        // pointer.
        struct Seen {
            DynLib* lib;
            std::vector<std::string> names;
            bool addresses_match = true;
        } seen{lib, {}};
        const i32 n = dynlib_walk_exports(
            lib,
            [](void* user, const char* name, void* address) {
                auto& s = *static_cast<Seen*>(user);
                s.names.push_back(name);
                // A mismatch only sets a flag, so the walk still collects the remaining names for
                // the checks below.
                if (dynlib_symbol(s.lib, name) != address) s.addresses_match = false;
                return true;
            },
            &seen);
        EXPECT_EQ(n, (i32)seen.names.size());
        EXPECT_TRUE(seen.addresses_match);
        EXPECT_TRUE(std::is_sorted(seen.names.begin(), seen.names.end()));
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // filter keeps the walk's order, so the exact comparison below covers order as well as
        // content.
        std::vector<std::string> funcs;
        for (const auto& name : seen.names)
            if (name.rfind("func_", 0) == 0) funcs.push_back(name);
        EXPECT_EQ(funcs, (std::vector<std::string>{"func_80012000", "func_80012100", "func_80013000"}));
        for (const char* name : {"overlay_abi", "overlay_init", "overlay_flush_cycles"})
            EXPECT_NE(std::find(seen.names.begin(), seen.names.end(), name), seen.names.end()) << name;
        EXPECT_EQ(dynlib_symbol(lib, "overlay_pair_id"), nullptr);
        dynlib_close(lib);
    }
}

TEST(DynLib, FolderSearchMatchesThePatternAndGivesNanosecondTimes) {
    const std::string dir = test_temp_dir("dynlib-search");
    // Two names fit "*_*.so": ab.so has no underscore, a_b.so.tmp runs on past the suffix, and
    // c_d.SO differs in case.
    for (const char* name : {"a_b.so", "ab.so", "a_b.so.tmp", "c_d.SO", "x_y.so"}) std::ofstream(dir + "/" + name) << "x";
    fs::create_directories(dir + "/d_e.so");   // a folder is no module
    // UTIME_OMIT leaves the access time alone. The odd nanosecond part of the modification time
    // would expose a search that rounds to seconds or microseconds.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/x_y.so").c_str(), times, 0), 0);
    struct Found {
        std::vector<std::string> names;
        u64 x_time = 0;
    } found;
    ASSERT_TRUE(platform_dir_search(dir.c_str(), "*_*.so",
                                    [](void* user, const char* name, u64 time) {
                                        auto& f = *static_cast<Found*>(user);
                                        f.names.push_back(name);
                                        if (std::string(name) == "x_y.so") f.x_time = time;
                                        return true;
                                    },
                                    &found));
    // Sorted first, so the test does not depend on the order in which the search reports names.
    std::sort(found.names.begin(), found.names.end());
    EXPECT_EQ(found.names, (std::vector<std::string>{"a_b.so", "x_y.so"}));
    // The ull suffixes keep the product in 64 bits; the sum is 1700000000123456789.
    EXPECT_EQ(found.x_time, 1700000000ull * 1000000000ull + 123456789ull);
    EXPECT_FALSE(platform_dir_search((dir + "/missing").c_str(), "*", [](void*, const char*, u64) { return true; },
                                     nullptr));
}

}  // namespace
}  // namespace native_cache_test
