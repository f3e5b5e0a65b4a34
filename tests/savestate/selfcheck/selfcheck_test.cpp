// The rollback self-check on a bare machine: its settings, when a window
// may open, a whole window driven frame by frame (nothing runs between the
// frames, so every replay matches), aborts, the input generator against a
// model of its xorshift steps, and the state digests.
#include <csetjmp>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/dispatch/boot_point.h"
#include "core/exc/scheduler.h"
#include "devices/gte.h"
#include "gpu/commands/gpu.h"
#include "platform/env.h"
#include "savestate/pad_record.h"
#include "savestate/selfcheck.h"
#include "savestate/selfcheck/state_digest.h"
#include "savestate/selfcheck_frame.h"
#include "savestate/service/savestate_service.h"
#include "savestate/slots/savestate_slots.h"
#include "tests/savestate/savestate_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// Plays the part of the emulator's frame loop for the self-check, one call at a time. The state
// number tells how far a window has come: 0 off, 1 waiting, 2 wanting a snapshot, 3 recording, 4
// ready to reload, 5 replaying, then 1 again. The order is init, 900 ticks, a snapshot, then a
// span of ticks and a present for each replay, with a last span to close the window. A reload
// normally restarts the guest and never returns, so the fixture installs a restart that jumps back
// into present(). Settings, scheduler choice and queued saves are process-wide, so they are reset
// around each test.
constexpr u32 BIOS = 0x1234, ENTRY = 0x80011540;
const char* const k_vars[] = {"PSX_RB_SELFCHECK",      "PSX_RB_SELFCHECK_INTERVAL", "PSX_RB_SELFCHECK_SPAN",
                              "PSX_RB_SELFCHECK_FAULT", "PSX_RB_SELFCHECK_PRIME",    "PSX_RB_SELFCHECK_MASH",
                              "PSX_RB_SELFCHECK_MASH_RATE", "PSX_RB_SELFCHECK_MASH_SEED"};

// The place fake_restart jumps to. It is set by present() and valid only until that call returns.
std::jmp_buf s_restart;
u32 s_restart_pc;
[[noreturn]] void fake_restart(u32 pc) {
    // Stored before the jump, as nothing after longjmp runs; run_window compares it with the
    // snapshot's PC.
    s_restart_pc = pc;
    std::longjmp(s_restart, 1);
}

class SelfCheck : public testing::Test {
  protected:
    void SetUp() override {
        clear_vars();
        state_machine_reset(&ctx_);
        gte_write_data_register(&ctx_, 30, 1);   // LZCS as the guest writes it, LZCR with it
        rollback_selfcheck_reset();
        rollback_selfcheck_set_restart(fake_restart);
        savestate_service_reset();
        // A window can't open before the boot point, so tests start with it reached and the BOOT
        // case takes it back.
        cpu_set_boot_point_reached(true);
    }
    void TearDown() override {
        rollback_selfcheck_reset();
        rollback_selfcheck_set_restart(nullptr);
        savestate_service_reset();
        // Undoes the legacy-scheduler test, after which the self-check would otherwise refuse to
        // arm.
        sched_set_hle_scheduler_default(true);
        clear_vars();
    }
    static void clear_vars() {
        for (const char* v : k_vars) env_unset(v);
    }
    // Arms the check with these variables on top of PSX_RB_SELFCHECK=1.
    std::string init(std::initializer_list<std::pair<const char*, const char*>> vars = {}) {
        env_set("PSX_RB_SELFCHECK", "1");
        for (const auto& v : vars) env_set(v.first, v.second);
        // The capture ends inside this function because gtest allows one stderr capture at a time;
        // a test must not call init() within its own.
        testing::internal::CaptureStderr();
        rollback_selfcheck_init(&ctx_, BIOS, ENTRY);
        return testing::internal::GetCapturedStderr();
    }
    // Frames ticked until the window may open (boundary 900), or until `n`.
    void ticks(u32 n) {
        for (u32 i = 0; i < n; ++i) rollback_selfcheck_tick(false);
    }
    // One present: true when it reloaded (and so restarted the guest).
    bool present() {
        // setjmp gives 0 on the direct call. If the present reloads, fake_restart jumps back here
        // with 1, the if fails and true is returned; a present that does nothing falls through to
        // false.
        if (setjmp(s_restart) == 0) {
            rollback_selfcheck_on_present();
            return false;
        }
        return true;
    }
    // Drives a whole window of `span` frames from an open one; its report text.
    std::string run_window(u32 span, u32 passes) {
        testing::internal::CaptureStderr();
        rollback_selfcheck_take_snapshot(&ctx_, 0x80010100);
        EXPECT_EQ(rollback_selfcheck_state(), 3);
        // The first round ticks through the recording, the later ones through replays, and each
        // ends in a reload. A full window takes the prime passes plus three counted replays, so
        // passes is 3 with prime 0 and 5 with prime 2.
        for (u32 p = 0; p < passes; ++p) {
            ticks(span);
            EXPECT_EQ(rollback_selfcheck_state(), 4) << "pass " << p;
            EXPECT_TRUE(present()) << "pass " << p;
            EXPECT_EQ(s_restart_pc, 0x80010100u);
            EXPECT_EQ(rollback_selfcheck_state(), 5) << "pass " << p;
        }
        // The last replay has no reload after it: its final tick makes the comparison and writes
        // the verdict.
        ticks(span);
        return testing::internal::GetCapturedStderr();
    }
    CpuContext ctx_{};
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(SelfCheck, SettingsAndTheirLimits) {
    struct Case { const char* var; const char* value; u32 SelfCheckSettings::*field; u32 want; };
    // Values out of range move to the nearest limit: span 4 to 120, interval 120 to 1000000, prime
    // at most 4, rate 1 to 100. An empty span keeps the default of 32. Seed 0 becomes 1, since an
    // xorshift generator started at zero would yield zeros forever.
    const Case cases[] = {
        {"PSX_RB_SELFCHECK_SPAN", "2", &SelfCheckSettings::span, 4},
        {"PSX_RB_SELFCHECK_SPAN", "500", &SelfCheckSettings::span, 120},
        {"PSX_RB_SELFCHECK_SPAN", "", &SelfCheckSettings::span, 32},
        {"PSX_RB_SELFCHECK_INTERVAL", "50", &SelfCheckSettings::interval, 120},
        {"PSX_RB_SELFCHECK_INTERVAL", "2000000", &SelfCheckSettings::interval, 1000000},
        {"PSX_RB_SELFCHECK_INTERVAL", "121", &SelfCheckSettings::interval, 121},
        {"PSX_RB_SELFCHECK_PRIME", "9", &SelfCheckSettings::prime, 4},
        {"PSX_RB_SELFCHECK_PRIME", "0", &SelfCheckSettings::prime, 0},
        {"PSX_RB_SELFCHECK_MASH_RATE", "0", &SelfCheckSettings::mash_rate, 1},
        {"PSX_RB_SELFCHECK_MASH_RATE", "150", &SelfCheckSettings::mash_rate, 100},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0", &SelfCheckSettings::mash_seed, 1},
        {"PSX_RB_SELFCHECK_MASH_SEED", "7", &SelfCheckSettings::mash_seed, 7},
    };
    for (const Case& c : cases) {
        clear_vars();
        env_set(c.var, c.value);
        EXPECT_EQ(rollback_selfcheck_read_settings().*c.field, c.want) << c.var << "=" << c.value;
    }
    struct Flag { const char* var; const char* value; bool SelfCheckSettings::*field; bool want; };
    // The switches don't share one rule: "on" enables the self-check itself, but "x" does not
    // enable the fault, which "1" does.
    const Flag flags[] = {
        {"PSX_RB_SELFCHECK", "0", &SelfCheckSettings::enabled, false},
        {"PSX_RB_SELFCHECK", "", &SelfCheckSettings::enabled, false},
        {"PSX_RB_SELFCHECK", "on", &SelfCheckSettings::enabled, true},
        {"PSX_RB_SELFCHECK_FAULT", "0", &SelfCheckSettings::fault, false},
        {"PSX_RB_SELFCHECK_FAULT", "x", &SelfCheckSettings::fault, false},
        {"PSX_RB_SELFCHECK_FAULT", "1", &SelfCheckSettings::fault, true},
        {"PSX_RB_SELFCHECK_MASH", "2", &SelfCheckSettings::mash, true},
    };
    for (const Flag& f : flags) {
        clear_vars();
        env_set(f.var, f.value);
        EXPECT_EQ(rollback_selfcheck_read_settings().*f.field, f.want) << f.var << "=" << f.value;
    }
    clear_vars();
    EXPECT_EQ(init(), "corvane: selfcheck enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430\n");
    EXPECT_TRUE(rollback_selfcheck_armed());
}

TEST_F(SelfCheck, LegacySchedulerOnlySaysItIsDisabled) {
    sched_set_hle_scheduler_default(false);
    // The environment can overrule the default just set, and then the refusal can't be provoked.
    if (sched_use_hle_scheduler()) GTEST_SKIP() << "PSX_HLE_SCHEDULER forces the HLE scheduler";
    EXPECT_EQ(init(), "corvane: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
    EXPECT_FALSE(rollback_selfcheck_armed());
    testing::internal::CaptureStderr();
    // Goes well past frame 900, where an armed check would ask for a snapshot, to show that a
    // disabled one stays silent and in state 0.
    ticks(1000);
    rollback_selfcheck_take_snapshot(&ctx_, 0x80010100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rollback_selfcheck_state(), 0);
}

TEST_F(SelfCheck, WindowOpensOnlyAtBoundary900AfterBootWithoutVideoOrQueuedSave) {
    const std::string dir = test_temp_dir("selfcheck-window");
    // One obstacle at a time, with NONE as the control that proves the window would open
    // otherwise.
    enum Block { NONE, BOOT, VIDEO, SAVE };
    for (Block b : {NONE, BOOT, VIDEO, SAVE}) {
        // Four cases share one test body, so each needs its own fresh start; gtest's own SetUp and
        // TearDown still run around the whole.
        SetUp();
        init();
        cpu_set_boot_point_reached(b != BOOT);
        if (b == VIDEO) gpu_write_gp1(0x08000010);   // 24-bit display
        if (b == SAVE) {
            savestate_isolate_by_bios(dir.c_str(), BIOS, ENTRY, "openbios", 0);
            // Nothing in this test carries out the save, so it is still queued when frame 900
            // comes.
            ASSERT_EQ(savestate_request_save(0), 1);
        }
        // One frame short of the boundary even the unblocked case must still be waiting; the next
        // tick separates it from the other three.
        ticks(899);
        EXPECT_EQ(rollback_selfcheck_state(), 1) << b;
        testing::internal::CaptureStderr();
        ticks(1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(rollback_selfcheck_state(), b == NONE ? 2 : 1) << b;
        EXPECT_EQ(rollback_selfcheck_in_window(), false) << "waiting for the snapshot is not yet in the window";
        gpu_write_gp1(0x08000000);
        TearDown();
    }
}

TEST_F(SelfCheck, WindowWithoutPrimePassesReplaysAtTheFirstReload) {
    init({{"PSX_RB_SELFCHECK_SPAN", "4"}, {"PSX_RB_SELFCHECK_PRIME", "0"}});
    ticks(900);
    ASSERT_EQ(rollback_selfcheck_state(), 2);
    // Four spans of four frames: the recording and three replays.
    const std::string out = run_window(4, 3);
    EXPECT_FALSE(has(out, "ambient-prime")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 snap boundary=900 pc=0x80010100 bytes=")) << out;
    EXPECT_TRUE(has(out, " span=4 csv=")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 load ambient pre pass=1 via=present ")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 replay#1 begin pc=0x80010100 span=4 post_load core=")) << out;
    // The second reload is held against the first before any frame is replayed; "parts=-" means no
    // part of the state differs.
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 replay#2 begin pc=0x80010100 span=4 post_load MATCH parts=- ")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=0/4; "
                         "restore-drift 0/4 (pass=1 fail=0)\n"))
        << out;
    EXPECT_EQ(rollback_selfcheck_state(), 1);
    testing::internal::CaptureStderr();
    // The interval of 600 counts from the end of the window: 599 ticks leave it waiting and the
    // next one opens window 2.
    ticks(599);
    EXPECT_EQ(rollback_selfcheck_state(), 1) << "the next window waits the interval";
    ticks(1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rollback_selfcheck_state(), 2);
}

TEST_F(SelfCheck, PrimePassesAndAnInjectedFault) {
    init({{"PSX_RB_SELFCHECK_SPAN", "4"}, {"PSX_RB_SELFCHECK_PRIME", "2"}, {"PSX_RB_SELFCHECK_FAULT", "1"}});
    ticks(900);
    // Two prime passes, which are not compared, and three counted replays.
    const std::string out = run_window(4, 5);
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 ambient-prime begin pc=0x80010100 span=4 via=present\n")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 ambient-prime pass done (1 left)\n")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 ambient-prime done \xE2\x80\x94 starting counted resims\n")) << out;
    // The fault goes into the middle of the span, index 2 of 4. It changes RAM alone, so the
    // register comparison lists nothing, and it shows only between replays 1 and 2. Replays 2 and
    // 3 still agree on all four frames, which is why the window passes despite one cold mismatch.
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 fault injected idx=2\n")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 COLD idx=2 parts=ram raw_pc=")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 cold idx=2 gpr_diff n=0 (none)\n")) << out;
    EXPECT_TRUE(has(out, "corvane: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=1/4; "
                         "restore-drift 0/4 (pass=1 fail=0)\n"))
        << out;
}

TEST_F(SelfCheck, SaveQueuedDuringTheRecordingAbortsTheWindow) {
    const std::string dir = test_temp_dir("selfcheck-abort");
    // The slots need a folder before a save can be requested.
    savestate_isolate_by_bios(dir.c_str(), BIOS, ENTRY, "openbios", 0);
    // With a span of 8 the third tick still falls within the recording.
    init({{"PSX_RB_SELFCHECK_SPAN", "8"}});
    ticks(900);
    testing::internal::CaptureStderr();
    rollback_selfcheck_take_snapshot(&ctx_, 0x80010100);
    ticks(2);
    ASSERT_EQ(savestate_request_save(3), 1);
    // The request is noticed at the next tick, not when it is made. The check returns to state 1,
    // so it stays armed for a later window.
    ticks(1);
    EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), "corvane: selfcheck win#1 aborted (user savestate during record)\n"));
    EXPECT_EQ(rollback_selfcheck_state(), 1);
}

TEST_F(SelfCheck, NoResumablePcUntilTheDeadlineAborts) {
    init();
    ticks(900);
    testing::internal::CaptureStderr();
    rollback_selfcheck_take_snapshot(&ctx_, 0x00000810);   // kernel area: not a resume point
    rollback_selfcheck_take_snapshot(&ctx_, 0x80010102);   // not aligned
    EXPECT_EQ(rollback_selfcheck_state(), 2);
    // A refused PC doesn't end the wait. Ten frames may pass without a usable one and the eleventh
    // gives up.
    ticks(10);
    EXPECT_EQ(rollback_selfcheck_state(), 2);
    ticks(1);
    // Comparing the whole text also shows that the two refused snapshots printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvane: selfcheck win#1 aborted (no BB-edge save opportunity)\n");
    EXPECT_EQ(rollback_selfcheck_state(), 1);
}

// The held words and edges of seed 12648430 at rate 75, from a model of
// the generator's xorshift32 steps (one draw a frame while no word is held).
TEST_F(SelfCheck, InputGeneratorFollowsItsXorshiftModel) {
    // Buttons are active low: 0x7F7F holds bits 15 and 7 down, 0xFFFF holds none. Repeated entries
    // are frames for which one drawn word is held.
    const u16 want[40] = {0x7F7F, 0x7F7F, 0xFCBF, 0xFCBF, 0xFCBF, 0xFCBF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF,
                          0xFFFF, 0xF77F, 0xF77F, 0xEBF7, 0xEBF7, 0xEBF7, 0xEBF7, 0xFFFF, 0xFFFF, 0xDFFF,
                          0xDFFF, 0xFFFF, 0xFFFF, 0xFDFF, 0xFDFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFEDF, 0xFEDF,
                          0xFEDF, 0x77FF, 0x77FF, 0x77FF, 0xFFFF, 0xFFFF, 0xFFFF, 0xDFFF, 0xDFFF, 0x7EDF};
    u16 word = 0;
    EXPECT_FALSE(rollback_selfcheck_mash_pad(&word)) << "off";
    init({{"PSX_RB_SELFCHECK_MASH", "1"}});
    for (u32 f = 0; f < 40; ++f) {
        ASSERT_TRUE(rollback_selfcheck_mash_pad(&word));
        EXPECT_EQ(word, want[f]) << "frame " << f;
        ASSERT_TRUE(rollback_selfcheck_mash_pad(&word));
        EXPECT_EQ(word, want[f]) << "a second call in the frame draws nothing";
        // The tick is what moves the generator on; reading the pad twice within a frame must give
        // both readers the same word.
        rollback_selfcheck_tick(true);
    }
    // The table has 16 runs of equal words, and the first counts as a change from the idle 0xFFFF.
    EXPECT_EQ(rollback_selfcheck_mash_edges(), 16u);
}

TEST_F(SelfCheck, DigestsOfAnUnchangedMachineAgreeAndRamNamesOnlyRamAndCore) {
    StateDigest a, b;
    rollback_selfcheck_digest_frame(&ctx_, &a);
    rollback_selfcheck_digest_frame(&ctx_, &b);
    // Compares every byte, so taking a digest must neither disturb the machine nor leave part of
    // the result unset.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    char parts[128];
    EXPECT_EQ(rollback_selfcheck_compare(&a, &b, parts), 0);
    EXPECT_STREQ(parts, "");

    mem_get_ram()[0x12345] ^= 0x40;
    rollback_selfcheck_digest_frame(&ctx_, &b);
    EXPECT_EQ(rollback_selfcheck_compare(&a, &b, parts), 1);
    EXPECT_STREQ(parts, "ram");
    // Viewed as 32-bit words, so the indexes of the changed ones can be matched with field offsets
    // divided by 4. The core word moves together with the ram word, yet the comparison names only
    // "ram".
    const u32* wa = reinterpret_cast<const u32*>(&a);
    const u32* wb = reinterpret_cast<const u32*>(&b);
    std::vector<size_t> changed;
    for (size_t i = 0; i < sizeof a / 4; ++i)
        if (wa[i] != wb[i]) changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<size_t>{offsetof(StateDigest, ram) / 4, offsetof(StateDigest, core) / 4}));

    ctx_.pc ^= 4;   // the PC is never digested
    ctx_.gpr[7] ^= 1;
    StateDigest c;
    rollback_selfcheck_digest_frame(&ctx_, &c);
    // Compared with b, which already holds the flipped RAM bit; against a the list would name RAM
    // as well.
    EXPECT_EQ(rollback_selfcheck_compare(&b, &c, parts), 1);
    EXPECT_STREQ(parts, "cpu");
}
