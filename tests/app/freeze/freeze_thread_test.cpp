// The freeze watchdog's own thread, each run in a child process: the
// heartbeat it rewrites every 100 ms is complete JSON whenever it is read,
// a guest that stops producing frames gets a hard_freeze dump naming the
// function the emulation thread is stuck in, and a fatal halt leaves one
// dump of kind "fatal" with the heartbeat saying why.
#include "app/crash/crash.h"
#include "app/freeze/freeze_internal.h"
#include "app/freeze/freeze_watchdog.h"
#include "core/dispatch/boot_point.h"
#include "diag/fatal.h"
#include "diag/freeze_watch.h"
#include "tests/app/freeze/freeze_fixture.h"
#include "tests/support/json_query.h"
#include "tests/support/test_paths.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs the real watchdog in EXPECT_EXIT children, so its thread and process-wide state end with
// each child, while the parent judges the files left in dir_. A child calls enter() before it
// starts the watchdog, and its exit code reports what only it could see. g_release is shared
// inside one child: a helper thread sets it to free the thread that spins.
std::atomic<bool> g_release{false};

// An interrupted nanosleep stores the time left in t, so the loop sleeps just the remainder. ms
// must not be negative: the call would fail each time and the loop would not end.
void sleep_ms(long ms) {
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

// A file that cannot be opened gives an empty string, so a search in it simply finds nothing.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class FreezeThread : public testing::Test {
  protected:
    void SetUp() override { dir_ = test_temp_dir("freeze_thread"); }
    void TearDown() override { fs::remove_all(dir_); }
    // In the child: files land in the test's folder, from a fresh state.
    void enter(void) {
        // The heartbeat is opened by a relative name, so the folder must change first. Only the
        // child moves, which is why TearDown has no folder to restore.
        fs::current_path(dir_);
        freeze_watchdog_reset();
        crash_set_freeze_watch_paused(0);
    }
    fs::path dir_;
};

}  // namespace

// Where the emulation thread of the child below is stuck.
extern "C" __attribute__((noinline)) void corvane_test_spin_in_emulation(void) {
    // C linkage keeps the symbol unmangled and noinline keeps a frame of its own, so the dump can
    // be searched for this exact name. Relaxed order is enough because the flag guards no other
    // data.
    while (!g_release.load(std::memory_order_relaxed)) {
    }
}

TEST_F(FreezeThread, TheHeartbeatIsCompleteJsonWheneverItIsRead) {
    EXPECT_EXIT(
        {
            enter();
            crash_start_freeze_watchdog("psx-runtime");
            // Frames flow for 1.3 s (no verdict before 2 s); every 20 ms the
            // heartbeat as it is read then is kept.
            int copies = 0;
            for (int i = 0; i < 260; ++i) {
                clock_count_host_frame();
                // Every fourth 5 ms pass makes at most 65 copies; the 40 required leave room for
                // passes before the first heartbeat exists and for slow sleeps.
                if (i % 4 == 0 && fs::exists(FREEZE_HEARTBEAT_FILE)) {
                    std::ofstream out("copy_" + std::to_string(copies++) + ".json", std::ios::binary);
                    out << read_file(FREEZE_HEARTBEAT_FILE);
                }
                sleep_ms(5);
            }
            std::_Exit(copies >= 40 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    size_t last_ring = 0;
    int checked = 0;
    // Copies are numbered without gaps, so the first absent name ends the loop. Checking every
    // fourth one turns the minimum of 40 copies into 10 checks.
    for (int k = 0; fs::exists(dir_ / ("copy_" + std::to_string(k) + ".json")); k += 4, ++checked) {
        JsonQuery q = json_query((dir_ / ("copy_" + std::to_string(k) + ".json")).string(),
                                 {"','.join(r.keys())", "len(r['ring'])",
                                  "all(a['frame'] < b['frame'] for a, b in zip(r['ring'], r['ring'][1:]))", "r['fatal']"});
        ASSERT_TRUE(q.valid) << "copy " << k << ": " << q.error;
        EXPECT_EQ(q.values[0], k_heartbeat_keys) << "copy " << k;
        const size_t ring = std::stoul(q.values[1]);
        // About 13 samples fit in 1.3 s, well below the ring's 64 entries, so its length can only
        // grow or stay level between copies.
        EXPECT_GE(ring, last_ring) << "copy " << k;
        last_ring = ring;
        EXPECT_EQ(q.values[2], "true") << "copy " << k << ": oldest first";
        EXPECT_EQ(q.values[3], "null");
    }
    EXPECT_GE(checked, 10);
    EXPECT_GE(last_ring, 10u) << "a sample every 100 ms";
    EXPECT_TRUE(freeze_dump_files(dir_).empty());
}

TEST_F(FreezeThread, AHardFreezeDumpNamesTheFunctionTheEmulationThreadIsStuckIn) {
    EXPECT_EXIT(
        {
            enter();
            for (int i = 0; i < 50; ++i) clock_count_host_frame();
            crash_start_freeze_watchdog(nullptr);
            // Lets the emulation thread go once the dump is there (or after
            // 8 s, failing).
            std::thread watcher([] {
                // The child's main thread is the one that spins, so the search needs a second
                // thread; on a timeout _Exit ends the process although the main thread never
                // returns.
                bool found = false;
                for (int i = 0; i < 400 && !found; ++i) {
                    sleep_ms(20);
                    for (const fs::path& p : freeze_dump_files("."))
                        found = found || read_file(p).find("\"wedge_kind_name\": \"hard_freeze\"") != std::string::npos;
                }
                if (!found) std::_Exit(3);
                g_release = true;
            });
            corvane_test_spin_in_emulation();
            watcher.join();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    auto dumps = freeze_dump_files(dir_);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].filename().string().rfind("psx_freeze_dump_psx-runtime_", 0), 0u);
    // The stuck function may sit at any depth, so the whole stack is searched; module and rva are
    // asked of the first frame only, and depths must run 0, 1, 2 without a gap.
    JsonQuery q = json_query(dumps[0].string(),
                             {"r['wedge_kind']", "r['wedge_kind_name']", "len(r['main_stack']) > 1",
                              "any(f.get('symbol') == 'corvane_test_spin_in_emulation' for f in r['main_stack'])",
                              "all('module' in f and 'rva' in f for f in r['main_stack'][:1])",
                              "[f['depth'] for f in r['main_stack']] == list(range(len(r['main_stack'])))",
                              "r['main_stack_samples']", "len(r['heartbeat_ring'])"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "1");
    EXPECT_EQ(q.values[1], "hard_freeze");
    EXPECT_EQ(q.values[2], "true");
    EXPECT_EQ(q.values[3], "true") << read_file(dumps[0]).substr(0, 4000);
    EXPECT_EQ(q.values[4], "true");
    EXPECT_EQ(q.values[5], "true");
    EXPECT_EQ(q.values[6], "[]");
    // A verdict needs 20 samples, and no frame arrived in any of them, so the dump falls on the
    // first full window.
    EXPECT_EQ(q.values[7], "20");
}

// The 250 ms wait lets the ring take a sample yet stays far below the 2 s a verdict needs, so the
// single dump can only come from the halt.
TEST_F(FreezeThread, AFatalHaltLeavesOneFatalDumpAndTheHeartbeatSaysWhy) {
    EXPECT_EXIT(
        {
            enter();
            crash_install_writers();
            crash_start_freeze_watchdog(nullptr);
            sleep_ms(250);
            crash_fatal_halt("guest said \"stop\"");
        },
        testing::ExitedWithCode(1), "guest said");
    auto dumps = freeze_dump_files(dir_);
    ASSERT_EQ(dumps.size(), 1u);
    JsonQuery q = json_query(dumps[0].string(), {"r['wedge_kind']", "r['wedge_kind_name']", "len(r['heartbeat_ring']) >= 1"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values, (std::vector<std::string>{"4", "fatal", "true"}));
    q = json_query((dir_ / FREEZE_HEARTBEAT_FILE).string(), {"r['fatal']", "r['automatic_freeze_dumps']"});
    ASSERT_TRUE(q.valid) << q.error;
    // The quotes must survive escaping and parsing, and the fatal dump does not count as an
    // automatic one.
    EXPECT_EQ(q.values, (std::vector<std::string>{"guest said \"stop\"", "0"}));
}
