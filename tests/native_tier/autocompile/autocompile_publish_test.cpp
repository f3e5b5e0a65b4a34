// Announced modules through the verify worker into the tier: one
// publication per poll in announcement order, retries of a module that
// is not there yet, refusals outside the cache, a poll while a module is
// being prepared, and the rescan that closes every run.
#include <atomic>

#include "native_tier/boot/tier_boot.h"
#include "native_tier/exec/native_exec.h"
#include "native_tier/publish/shard_publish.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/switches.h"
#include "tests/native_tier/autocompile/autocompile_fixture.h"
#include "tests/native_tier/loader/native_cache_fixture.h"

namespace autocompile_test {
namespace {

using native_cache_test::built_module;
using native_cache_test::stock_manifest;

// A script line that reports a run without failures. The doubled backslash leaves \n for the
// shell's printf, which ends the line; a result without its line break would count as a dropped
// line and fail the run.
const std::string k_ok = "printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n'\n";

// Atomic because the openers run on the verify worker while the test's thread sets and reads these
// values.
std::atomic<int> g_attempts{0};
std::atomic<bool> g_hold{false}, g_held{false};

// Fails the first attempt (the file is not there yet).
OverlayPublishedShard* open_second_time(const char* path) {
    // The count goes up before the comparison, so attempt 1 returns null and each later one goes
    // to the real opener.
    return ++g_attempts == 1 ? nullptr : autocompile_open_shard(path);
}
// Waits while g_hold is set, showing that it waits.
OverlayPublishedShard* open_when_released(const char* path) {
    // Set before the wait begins, so a test that sees g_held knows that the worker is inside the
    // opener with a module in its hands.
    g_held = true;
    while (g_hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return autocompile_open_shard(path);
}

// Built on the cache fixture and not on AutocompileRuns, so it does the run and clock setup itself
// and borrows the public static finish_run_for().
class AutocompilePublication : public native_cache_test::NativeCache {
  protected:
    std::string dir_, modules_;

    void SetUp() override {
        NativeCache::SetUp();
        runtime_switches = RuntimeSwitches{};
        native_warm_set_delay_ms(60000);   // no warm thread during the test
        dir_ = sibling("-scripts");
        fs::create_directories(dir_);
        autocompile_config_reset();
        autocompile_runs_reset();
        g_now_ms = 1000;
        autocompile_set_clock(fake_now);
        // The boot scans the cache before a test puts modules in it. A module written later is
        // therefore missing from the index until something scans again, which the rescan test
        // relies on.
        native_tier_boot(root_.c_str(), "fixture", 0);
        modules_ = folder("gcc");
        g_attempts = 0;
        g_hold = g_held = false;
    }
    void TearDown() override {
        // Runs are reset before the loaded modules and the cache folder go, so no run is left to
        // publish into state that is being taken down.
        autocompile_runs_reset();
        autocompile_config_reset();
        native_warm_set_delay_ms(WARM_DELAY_MS);
        native_warm_reset();
        native_exec_reset();
        NativeCache::TearDown();
    }
    // A module in the cache named for its address.
    std::string module(const char* name) { return put(modules_, name, built_module("gcc", "two"), stock_manifest("two")); }
    void configure_script(const std::string& body) {
        const std::string path = dir_ + "/command.sh";
        std::ofstream(path) << body;
        testing::internal::CaptureStdout();
        autocompile_check_command(("/bin/sh " + path).c_str(), dir_.c_str());
        testing::internal::GetCapturedStdout();
    }
    // The single quotes keep the shell from splitting or expanding the path.
    static std::string announce(const std::string& path) { return "echo 'PSX_SHARD_PUBLISHED " + path + "'\n"; }
    static AutocompileRunReport report() {
        AutocompileRunReport r;
        autocompile_get_run_report(&r);
        return r;
    }
};

TEST_F(AutocompilePublication, ModulesArePublishedOnePerPollInAnnouncementOrder) {
    // The addresses are out of order on purpose (14000, 12000, 13000), so publishing sorted by
    // name or address would fail the order check below.
    const std::string paths[] = {module("00014000_00000001"), module("00012000_00000001"), module("00013000_00000001")};
    configure_script(announce(paths[0]) + announce(paths[1]) + announce(paths[2]) + k_ok);
    ASSERT_TRUE(autocompile_start_run());
    i32 before = 0;
    // Polls by hand instead of through finish_run_for(), because the module count has to be
    // compared after every single poll. A poll may add one module or none.
    for (int i = 0; i < 60000 && autocompile_run_state() != AUTOCOMPILE_IDLE; ++i) {
        autocompile_poll();
        const i32 now = native_loaded_module_count();
        ASSERT_LE(now, before + 1) << "one publication per poll";
        before = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(native_loaded_module_count(), 3);
    // Loaded modules are listed by their resolved path, so the announced one is resolved before
    // the comparison.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fs::path(native_loaded_module_path(i)), fs::canonical(paths[i])) << i;
    // Each fixture module registers two functions, so three modules make 6.
    EXPECT_EQ(native_get_registered_count(), 6u);
    const AutocompileRunReport r = report();
    EXPECT_EQ(r.shard_failures, 0u);
    EXPECT_EQ(r.consecutive_failures, 0u);
}

TEST_F(AutocompilePublication, ARunWithoutModulesIsClosedWithARescan) {
    const i32 indexed = native_cache_index_count();
    // Written but not announced. The closing rescan must add it to the index without loading it,
    // hence one more index entry and still no loaded module.
    module("00012000_00000001");   // written after the boot's scan
    configure_script(k_ok);
    ASSERT_TRUE(autocompile_start_run());
    ASSERT_TRUE(AutocompileRuns::finish_run_for(autocompile_poll));
    EXPECT_EQ(native_cache_index_count(), indexed + 1);
    EXPECT_EQ(native_loaded_module_count(), 0);
    EXPECT_EQ(report().consecutive_failures, 0u);
}

TEST_F(AutocompilePublication, AModuleThatAppearsLateIsOpenedAtTheSecondTry) {
    autocompile_set_shard_opener(open_second_time);
    configure_script(announce(module("00012000_00000001")) + k_ok);
    ASSERT_TRUE(autocompile_start_run());
    ASSERT_TRUE(AutocompileRuns::finish_run_for(autocompile_poll));
    EXPECT_EQ(g_attempts.load(), 2);
    EXPECT_EQ(native_loaded_module_count(), 1);
    EXPECT_EQ(report().consecutive_failures, 0u);
}

TEST_F(AutocompilePublication, AModuleOutsideTheCacheFailsTheRunButNotTheOthers) {
    // A valid module in every other way, so its place outside the cache is the one reason to
    // refuse it.
    const std::string outside = put(sibling("-outside"), "00013000_00000001", built_module("gcc", "two"), stock_manifest("two"));
    const std::string inside = module("00012000_00000001");
    configure_script(announce(outside) + announce(inside) + k_ok);
    ASSERT_TRUE(autocompile_start_run());
    ASSERT_TRUE(AutocompileRuns::finish_run_for(autocompile_poll));
    EXPECT_EQ(native_loaded_module_count(), 1);
    EXPECT_TRUE(native_loaded_module_find(fs::canonical(inside).c_str()));
    const AutocompileRunReport r = report();
    // The script reported failed=0, but a refused module counts as a failure of its own and makes
    // the whole run a failed one. The module inside the cache is published all the same.
    EXPECT_EQ(r.shard_failures, 1u);
    EXPECT_EQ(r.consecutive_failures, 1u);
}

TEST_F(AutocompilePublication, APollWhileAModuleIsPreparedPublishesNothing) {
    // Set before the run starts, so the worker cannot slip through the opener before the test
    // looks.
    g_hold = true;
    autocompile_set_shard_opener(open_when_released);
    configure_script(announce(module("00012000_00000001")) + k_ok);
    ASSERT_TRUE(autocompile_start_run());
    for (int i = 0; i < 20000 && !g_held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(g_held.load());
    // Many polls, so a publication or an early close would have its chance to show. The script's
    // output may be complete by now, and the module in flight still has to keep the run open.
    for (int i = 0; i < 50; ++i) autocompile_poll();
    EXPECT_EQ(native_loaded_module_count(), 0);
    EXPECT_TRUE(autocompile_is_running()) << "the run is not closed while a module is in flight";
    EXPECT_FALSE(autocompile_clear_queues()) << "nothing is dropped while a module is prepared";
    // Has to come before finish_run_for(): the worker would otherwise go on waiting and the run
    // could not close.
    g_hold = false;
    ASSERT_TRUE(AutocompileRuns::finish_run_for(autocompile_poll));
    EXPECT_EQ(native_loaded_module_count(), 1);
}

}  // namespace
}  // namespace autocompile_test
