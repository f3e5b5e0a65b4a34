// The watchdog's tick on samples the tests make up (no thread, no
// sleeping): the heartbeat file after every tick, the dumps the wedges
// leave, modal pauses, dumps that cannot be written, and the fatal reason.
#include "app/crash/crash.h"
#include "app/freeze/freeze_internal.h"
#include "app/freeze/freeze_watchdog.h"
#include "devices/mdec.h"
#include "diag/freeze_watch.h"
#include "tests/app/freeze/freeze_fixture.h"
#include "tests/support/json_query.h"
#include "tests/support/test_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

class FreezeTicks : public testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::current_path();
        dir_ = test_temp_dir("freeze_ticks");
        fs::current_path(dir_);
        freeze_watchdog_reset();
        crash_set_freeze_watch_paused(0);
        mdec_reset();
    }
    void TearDown() override {
        crash_set_freeze_watch_paused(0);
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    // One tick 100 ms after the last: frames advance by `frames` while the
    // guest's code moves on.
    void tick(u64 frames) {
        frame_ += frames;
        ++wall_;
        FreezeSnapshot f = {};
        f.s.frame = frame_;
        f.s.wall = wall_;
        f.s.cyc = frame_ * 564480;
        f.s.cur_fn = 0x80010000u + (u32)(wall_ & 0xFFFF) * 4;
        freeze_tick(f);
    }
    void ticks(int n, u64 frames) {
        for (int i = 0; i < n; ++i) tick(frames);
    }
    JsonQuery heartbeat(const std::vector<std::string>& expressions) {
        return json_query((dir_ / FREEZE_HEARTBEAT_FILE).string(), expressions);
    }
    std::string dump_name(s64 wall, u32 n) {
        return "psx_freeze_dump_psx-runtime_" + std::to_string(wall) + "_" + std::to_string(n) + ".json";
    }
    fs::path home_, dir_;
    u64 frame_ = 1000;
    s64 wall_ = 1'700'000'000;
};

}  // namespace

TEST_F(FreezeTicks, HeartbeatHasItsKeysAndTheRingOldestFirst) {
    ticks(5, 12);
    // Before the ring wraps it starts at its first entry.
    JsonQuery q = heartbeat({"len(r['ring'])", "r['ring'][0]['frame']", "r['ring'][4]['frame']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values, (std::vector<std::string>{"5", "1012", "1060"}));

    ticks(70, 12);
    q = heartbeat({"','.join(r.keys())", "','.join(r['ring'][0].keys())", "len(r['ring'])",
                   "all(a['frame'] < b['frame'] and a['wall'] + 1 == b['wall'] for a, b in zip(r['ring'], r['ring'][1:]))",
                   "r['ring'][-1]['frame'] == r['frame_count'] and r['ring'][-1]['wall'] == r['wall_clock_epoch']",
                   "r['backend']", "r['fatal']", "r['automatic_freeze_dump_limit']", "r['current_func']",
                   "len(r['cpu']['gpr'])", "list(r['ram_peeks'].keys())", "r['ring'][-1]['cur_fn']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], k_heartbeat_keys);
    EXPECT_EQ(q.values[1], k_ring_keys);
    EXPECT_EQ(q.values[2], "64");
    EXPECT_EQ(q.values[3], "true");
    EXPECT_EQ(q.values[4], "true");
    EXPECT_EQ(q.values[5], "psx-runtime");
    EXPECT_EQ(q.values[6], "null");
    EXPECT_EQ(q.values[7], "2");
    EXPECT_EQ(q.values[8], q.values[11]);
    EXPECT_EQ(q.values[9], "32");
    EXPECT_EQ(q.values[10], "[\"ra\",\"s0\",\"jal_target\",\"overlay_80165000\"]");
    EXPECT_TRUE(freeze_dump_files(dir_).empty()) << "healthy ticks write no dump";
    EXPECT_FALSE(fs::exists(dir_ / (std::string(FREEZE_HEARTBEAT_FILE) + ".tmp")));
}

TEST_F(FreezeTicks, AHardFreezeDumpsOnceEvenWhenItComesBack) {
    ticks(25, 12);
    ticks(18, 0);
    EXPECT_TRUE(freeze_dump_files(dir_).empty()) << "1.8 s without a frame";
    ticks(1, 0);
    const s64 dumped_at = wall_;
    ticks(10, 0);
    auto dumps = freeze_dump_files(dir_);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].filename().string(), dump_name(dumped_at, 0));
    JsonQuery q = json_query(dumps[0].string(),
                             {"','.join(r.keys())", "r['wedge_kind']", "r['wedge_kind_name']", "len(r['heartbeat_ring'])",
                              "r['heartbeat_ring'][-1]['wall'] == r['wall_clock_epoch']", "r['main_stack']",
                              "r['main_stack_samples']", "r['caps']['frames']",
                              "all(r[k] == [] for k in ['wtrace_all', 'wtrace', 'frame_history', 'sio_pc_trace', "
                              "'thread_trace', 'restore_trace', 'fn_entry', 'dirty_block'])",
                              "len(r['cpu']['gpr'])", "r['backend']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], k_dump_keys);
    EXPECT_EQ(q.values[1], "1");
    EXPECT_EQ(q.values[2], "hard_freeze");
    EXPECT_EQ(q.values[3], "44");
    EXPECT_EQ(q.values[4], "true");
    EXPECT_EQ(q.values[5], "[]") << "no emulation thread is known here";
    EXPECT_EQ(q.values[6], "[]");
    EXPECT_EQ(q.values[7], "3600");
    EXPECT_EQ(q.values[8], "true");
    EXPECT_EQ(q.values[9], "32");
    EXPECT_EQ(q.values[10], "psx-runtime");

    // The guest recovers, then freezes again: the episode ended, but the
    // class already has its dump.
    ticks(20, 12);
    ticks(30, 0);
    EXPECT_EQ(freeze_dump_files(dir_).size(), 1u);
    q = heartbeat({"r['automatic_freeze_dumps']", "r['suppressed_freeze_events']", "r['failed_freeze_dumps']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values, (std::vector<std::string>{"1", "1", "0"}));
    EXPECT_EQ(freeze_wedge_kind(), FREEZE_HARD);
}

TEST_F(FreezeTicks, AMenuHeldForAMinuteWritesNone) {
    ticks(25, 12);
    crash_set_freeze_watch_paused(1);
    ticks(600, 0);
    EXPECT_TRUE(freeze_dump_files(dir_).empty());
    EXPECT_EQ(freeze_wedge_kind(), FREEZE_HEALTHY);
    JsonQuery q = heartbeat({"len(r['ring'])"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "0") << "a pause empties the window";
    // After the menu the window fills again: 20 ticks before any verdict.
    crash_set_freeze_watch_paused(0);
    ticks(19, 0);
    EXPECT_TRUE(freeze_dump_files(dir_).empty());
    q = heartbeat({"len(r['ring'])"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "19");
    ticks(1, 0);
    EXPECT_EQ(freeze_dump_files(dir_).size(), 1u);
}

// Frames flow while the code stands in one place: a spin only when the
// picture stands still too and every look in the window finds the same
// place. A game that waits for each frame in one place while it draws, and
// two looks that only happen to meet in one place, are healthy.
TEST_F(FreezeTicks, ASpinIsOnePlaceThroughoutWithNoPicture) {
    auto look = [this](u32 cur_fn, u32 store_pc, u64 gp0) {
        frame_ += 6;
        ++wall_;
        FreezeSnapshot f = {};
        f.s.frame = frame_;
        f.s.wall = wall_;
        f.s.cur_fn = cur_fn;
        f.s.store_pc = store_pc;
        f.s.gp0_words = gp0;
        freeze_tick(f);
    };
    constexpr u32 FN = 0x00000EB0, PC = 0x00000EB8;
    u64 gp0 = 5000;
    for (int i = 0; i < 60; ++i) look(FN, PC, gp0 += 900);   // waiting for each frame, drawing it
    for (int i = 0; i < 60; ++i) {                          // no picture, the code busy between the looks
        if (i % 19 == 0) look(FN, PC, gp0);
        else look(0x80012000u + (u32)i * 8, 0x80012400u, gp0);
    }
    EXPECT_TRUE(freeze_dump_files(dir_).empty());
    EXPECT_EQ(freeze_wedge_kind(), FREEZE_HEALTHY);
    for (int i = 0; i < 20; ++i) look(FN, PC, gp0);   // the same place, nothing drawn: a spin
    auto dumps = freeze_dump_files(dir_);
    ASSERT_EQ(dumps.size(), 1u);
    JsonQuery q = json_query(dumps[0].string(), {"r['wedge_kind_name']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "spin_freeze");
}

TEST_F(FreezeTicks, OtherWedgesSampleTheStackEightTimes) {
    // One frame every fourth tick: about five frames in 1.9 s.
    for (int i = 0; i < 20; ++i) tick(i % 4 == 0 ? 1 : 0);
    auto dumps = freeze_dump_files(dir_);
    ASSERT_EQ(dumps.size(), 1u);
    JsonQuery q = json_query(dumps[0].string(), {"r['wedge_kind_name']", "r['main_stack']", "r['main_stack_samples']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], "slow_frames");
    EXPECT_EQ(q.values[1], "[]");
    EXPECT_EQ(q.values[2], "[[],[],[],[],[],[],[],[]]") << "eight tries; no emulation thread is known here";
}

TEST_F(FreezeTicks, ADumpAskedForWhileAnotherIsWrittenFails) {
    ticks(25, 12);
    ASSERT_TRUE(freeze_dump_begin());
    FreezeSnapshot f = {};
    EXPECT_FALSE(freeze_write_dump(f, FREEZE_FATAL));
    ticks(19, 0);   // the hard freeze's dump finds the writer busy
    EXPECT_EQ(freeze_gate_state().failed_dumps, 1u);
    EXPECT_TRUE(freeze_dump_files(dir_).empty());
    freeze_dump_end();
    // The failure ended the episode: the next frozen tick tries again.
    ticks(1, 0);
    ASSERT_EQ(freeze_dump_files(dir_).size(), 1u);
    JsonQuery q = heartbeat({"r['automatic_freeze_dumps']", "r['failed_freeze_dumps']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values, (std::vector<std::string>{"1", "1"}));
    // Refused at once, the two before it used up no number.
    EXPECT_EQ(freeze_dump_files(dir_)[0].filename().string(), dump_name(wall_, 0));
}

TEST_F(FreezeTicks, AFailedDumpLeavesNoFile) {
    struct Case {
        const char* what;
        bool remove_folder;   // else the disk is full
    };
    for (const Case& c : {Case{"the working directory is gone", true}, Case{"the disk is full", false}}) {
        freeze_watchdog_reset();
        fs::current_path(dir_);
        ticks(25, 12);
        const fs::path work = dir_ / "work";
        fs::create_directory(work);
        fs::current_path(work);
        if (c.remove_folder) {
            fs::remove(work);
        } else {
            // The dump's temporary name leads to a device where every write fails.
            const std::string temp = dump_name(wall_ + 19, 0) + ".tmp";
            ASSERT_EQ(symlink("/dev/full", temp.c_str()), 0) << c.what;
        }
        ticks(19, 0);
        EXPECT_EQ(freeze_gate_state().failed_dumps, 1u) << c.what;
        EXPECT_EQ(freeze_gate_state().auto_dumps, 0u) << c.what;
        fs::current_path(dir_);
        if (!c.remove_folder) {
            std::vector<std::string> left;
            for (const auto& e : fs::directory_iterator(work))
                if (e.path().filename().string().rfind("psx_freeze_dump_", 0) == 0) left.push_back(e.path().filename());
            EXPECT_TRUE(left.empty()) << c.what << ": " << (left.empty() ? "" : left[0]);
            fs::remove_all(work);
        }
    }
}

TEST_F(FreezeTicks, AfterAFatalEventTheHeartbeatSaysWhyAndNoAutomaticDumpFollows) {
    // The fatal reason is process-wide: set it in a child.
    const std::string reason = std::string("GP0(\"E7\") \\ bad\ncommand\t") + std::string(500, 'x');
    EXPECT_EXIT(
        {
            crash_install_writers();
            ticks(5, 12);
            crash_write_fatal_reports(reason.c_str());
            ticks(40, 0);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
    auto dumps = freeze_dump_files(dir_);
    ASSERT_EQ(dumps.size(), 1u) << "only the fatal dump";
    JsonQuery q = json_query(dumps[0].string(), {"r['wedge_kind']", "r['wedge_kind_name']", "r['main_stack']",
                                                 "r['main_stack_samples']"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values, (std::vector<std::string>{"4", "fatal", "[]", "[]"}));
    // Control bytes become blanks, quotes and backslashes are escaped, and
    // the escaped text keeps 383 bytes: 380 characters with three escapes.
    std::string shown = reason;
    for (char& ch : shown)
        if ((unsigned char)ch < 32) ch = ' ';
    q = heartbeat({"r['fatal']", "r['automatic_freeze_dumps']", "len(r['ring'])"});
    ASSERT_TRUE(q.valid) << q.error;
    EXPECT_EQ(q.values[0], shown.substr(0, 380));
    EXPECT_EQ(q.values[1], "0");
    EXPECT_EQ(q.values[2], "45");
}
