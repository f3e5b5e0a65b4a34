// exe_runner --native-cache: the inventory of a temporary cache tree printed
// before the run, the ABI marker only where every module passed, and a
// second run over the unchanged tree changing nothing.
#include <map>

#include "tests/native_tier/loader/native_cache_fixture.h"
#include "tests/support/run_program.h"

namespace native_cache_test {
namespace {

std::string build_path(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }

// Every file of the tree with its size and modification time.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> snapshot(const std::string& root) {
    // Folders are skipped and each file is keyed by its full path, so a file that is added,
    // removed, resized or given a new time makes two snapshots differ, while a new empty folder
    // would not.
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
    return out;
}

using NativeCacheProgram = NativeCache;

TEST_F(NativeCacheProgram, TheRunnerPrintsTheInventoryOfItsCacheTree) {
    const std::string runner = build_path("tools/exe_runner/exe_runner"), exe = build_path("guest/tests/arith.exe");
    if (!fs::exists(runner) || !fs::exists(exe)) GTEST_SKIP() << "the build has no guest fixtures";
    const std::string gcc = folder("gcc"), tcc = folder("tcc");
    // The file name's first part is the region address the listing prints: 00012000_00000001 is
    // shown as region=0x00012000.
    put(gcc, "00012000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    put(folder("gcc", "seg-kseg1"), "00012000_00000002", built_module("gcc", "two"), stock_manifest("two"));
    // Only the folder matters here, so the gcc build of bad_abi serves where there is no tcc one.
    // The listing expected below counts two files, so this third module must be left out of it.
    put(tcc, "00013000_00000001", built_module(have_tcc() ? "tcc" : "gcc", "bad_abi"), stock_manifest("two"));
    char marker_name[32];
    native_abi_marker_name(marker_name, sizeof marker_name);

    // No --game-id is passed although folder() files the modules under the id "fixture"; the
    // runner has to reach them by its default, or the listing would be empty.
    const std::vector<std::string> args = {"--exe", exe, "--until-loop", "--native-cache", root_};
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "PSX_OVERLAY_CACHE_INVENTORY=1"};
    const ProgramRun first = run_program(runner, args, env, root_);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // The kseg1 module's manifest has no S line: indexed, but no functions.
    EXPECT_NE(first.err.find("overlay cache scan: 2 shared library file(s) indexed [arch=linux-x64]\n"
                             "  [0] 00012000_00000001.so (region=0x00012000, functions=2)\n"
                             "  [1] 00012000_00000002.so (region=0x00012000, functions=0)\n"),
              std::string::npos)
        << first.err;
    // Markers are decided folder by folder: the segment folder gets its own, and the bad module
    // under tcc does not cost the gcc folders theirs.
    EXPECT_TRUE(fs::exists(gcc + "/" + marker_name));
    EXPECT_TRUE(fs::exists(gcc + "/seg-kseg1/" + marker_name));
    EXPECT_FALSE(fs::exists(tcc + "/" + marker_name));   // its module failed the preflight

    // Taken after the first run, because that run writes the markers and a snapshot from before it
    // would differ for that reason alone.
    const auto before = snapshot(root_);
    const ProgramRun second = run_program(runner, args, env, root_);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // Equal text also shows that the marker files now in the tree are not listed as modules.
    EXPECT_EQ(second.err, first.err);
    EXPECT_EQ(snapshot(root_), before);

    // Another game id has no cache; without the variable nothing is printed.
    const ProgramRun other = run_program(runner, {"--exe", exe, "--until-loop", "--native-cache", root_, "--game-id", "other"},
                                         env, root_);
    // The heading is printed even with a count of 0, which tells an empty cache from a printout
    // that is switched off.
    EXPECT_NE(other.err.find("overlay cache scan: 0 shared library file(s) indexed"), std::string::npos) << other.err;
    const ProgramRun quiet = run_program(runner, args, {"PATH=/usr/bin:/bin"}, root_);
    EXPECT_EQ(quiet.err.find("overlay cache scan"), std::string::npos) << quiet.err;
}

TEST_F(NativeCacheProgram, BadCacheArgumentsAreRefused) {
    const std::string runner = build_path("tools/exe_runner/exe_runner"), exe = build_path("guest/tests/arith.exe");
    if (!fs::exists(runner) || !fs::exists(exe)) GTEST_SKIP() << "the build has no guest fixtures";
    struct Case {
        std::vector<std::string> extra;
        const char* message;
    };
    // The second case has a usable id but no cache root to apply it to; the third has a root, but
    // "../x" used as a folder name would climb out of its parent.
    const Case cases[] = {
        {{"--native-cache", root_ + "/missing"}, "not a folder"},
        {{"--game-id", "x"}, "--game-id needs --native-cache"},
        {{"--native-cache", root_, "--game-id", "../x"}, "--game-id must be one folder name"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--exe", exe, "--until-loop"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProgramRun r = run_program(runner, args, {"PATH=/usr/bin:/bin"}, root_);
        // A refused command line ends with status 2, where the completed runs of the test above
        // end with 0.
        EXPECT_EQ(r.exit_code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace native_cache_test
