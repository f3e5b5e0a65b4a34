// The freeze watchdog's judgement without a thread or a clock: the verdict
// on two samples 1.9 s apart, the dump gate over sequences of verdicts, and
// the hot-pair table the guest core feeds.
#include "app/crash/crash.h"
#include "app/freeze/freeze_internal.h"
#include "app/freeze/freeze_watchdog.h"
#include "core/abi/cpu_context.h"
#include "devices/mdec.h"
#include "diag/run_report.h"
#include "diag/writers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

HeartbeatSample sample(u64 frame, u64 exc_re, u32 cur_fn, u32 store_pc, u64 dirty, u64 gp0 = 600) {
    HeartbeatSample s = {};
    s.gp0_words = gp0;
    s.frame = frame;
    s.exc_re = exc_re;
    s.cur_fn = cur_fn;
    s.store_pc = store_pc;
    s.dirty_insns = dirty;
    return s;
}

constexpr u32 FN = 0x80012000, PC = 0x80012344;

}  // namespace

TEST(FreezeVerdict, ClassifiesTheWindow) {
    mdec_reset();   // no decode seen: no video exemption
    const HeartbeatSample older = sample(100, 5000, FN, PC, 70);
    struct Case {
        const char* what;
        HeartbeatSample newer;
        u32 want;
    };
    const Case cases[] = {
        {"no frame in the window", sample(100, 5000, FN + 4, PC + 4, 90), FREEZE_HARD},
        {"the frame count went back", sample(40, 5000, FN + 4, PC, 70), FREEZE_HARD},
        {"eleven frames with moving code", sample(111, 5000, FN + 4, PC, 70), FREEZE_HEALTHY},
        {"ten frames are enough", sample(110, 5000, FN, PC, 71), FREEZE_HEALTHY},
        {"nine frames are slow", sample(109, 5000, FN + 4, PC, 70), FREEZE_SLOW},
        {"one frame is slow", sample(101, 5000, FN, PC, 70), FREEZE_SLOW},
        {"20,000 re-entry blocks a frame are allowed", sample(111, 5000 + 11 * 20000, FN + 4, PC, 70), FREEZE_HEALTHY},
        {"more is a storm", sample(111, 5000 + 11 * 20000 + 1, FN + 4, PC, 70), FREEZE_REENTRY_STORM},
        {"a storm outranks slow frames", sample(103, 5000 + 3 * 20000 + 1, FN, PC, 70), FREEZE_REENTRY_STORM},
        {"a re-entry count that went back is no storm", sample(111, 0, FN + 4, PC, 70), FREEZE_HEALTHY},
        {"frames but nothing else moves", sample(160, 5000, FN, PC, 70), FREEZE_SPIN},
        {"only the function moved", sample(160, 5000, FN + 4, PC, 70), FREEZE_HEALTHY},
        {"only the last store moved", sample(160, 5000, FN, PC + 4, 70), FREEZE_HEALTHY},
        {"only interpreted code moved", sample(160, 5000, FN, PC, 71), FREEZE_HEALTHY},
        {"a game waiting in one place draws every frame", sample(160, 5000, FN, PC, 70, 9000), FREEZE_HEALTHY},
    };
    for (const Case& c : cases) EXPECT_EQ(freeze_classify(c.newer, older), c.want) << c.what;
}

TEST(FreezeVerdict, VideoPlaybackIsNoSpin) {
    // A colour decode (F + 1) x 10 ms + 5 ms of guest time ago still counts
    // as video playing; one cycle more does not. The decode's age is set
    // through the MDEC's state chunk.
    constexpr u64 F = 11;
    constexpr u64 window = (F + 1) * 338688 + 169344;
    const HeartbeatSample older = sample(200, 0, FN, PC, 9), newer = sample(200 + F, 0, FN, PC, 9);
    mdec_reset();
    std::vector<u8> chunk(mdec_state_size());
    mdec_save_state(chunk.data());
    cycle_counter = 50'000'000;
    for (u64 age : {window, window + 1}) {
        for (int i = 0; i < 8; ++i) chunk[332 + i] = (u8)(age >> (8 * i));
        ASSERT_TRUE(mdec_load_state(chunk.data(), (u32)chunk.size()));
        EXPECT_EQ(freeze_classify(newer, older), age == window ? FREEZE_HEALTHY : FREEZE_SPIN) << "decode age " << age;
    }
    mdec_reset();
    cycle_counter = 0;
}

namespace {

// Feeds verdicts to a gate; every due dump is answered with the next
// result in `results` (success when they run out). Returns the due kinds.
std::vector<u32> feed(FreezeGate* g, const std::vector<u32>& verdicts, std::vector<bool> results = {}) {
    std::vector<u32> due;
    size_t next = 0;
    for (u32 v : verdicts) {
        const u32 kind = freeze_gate_event(g, v);
        if (!kind) continue;
        due.push_back(kind);
        freeze_gate_after_dump(g, next < results.size() ? results[next++] : true);
    }
    return due;
}

std::vector<u32> repeat(u32 verdict, int n) { return std::vector<u32>((size_t)n, verdict); }

std::vector<u32> operator+(std::vector<u32> a, const std::vector<u32>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(FreezeGate, OneDumpPerClass) {
    FreezeGate g = {};
    // A wedge lasting many ticks is one episode: one dump. After it ends,
    // the same class is suppressed; the other class still gets its dump.
    const auto due = feed(&g, repeat(FREEZE_HARD, 30) + repeat(FREEZE_HEALTHY, 20) + repeat(FREEZE_HARD, 3) +
                                  repeat(FREEZE_HEALTHY, 20) + repeat(FREEZE_SPIN, 5) + repeat(FREEZE_HEALTHY, 20) +
                                  repeat(FREEZE_SLOW, 2) + repeat(FREEZE_HEALTHY, 20) + repeat(FREEZE_REENTRY_STORM, 1));
    EXPECT_EQ(due, (std::vector<u32>{FREEZE_HARD, FREEZE_SPIN}));
    EXPECT_EQ(g.auto_dumps, 2u);
    EXPECT_EQ(g.suppressed, 3u);
    EXPECT_EQ(g.failed_dumps, 0u);
    // Verdicts that are no wedge change nothing.
    const FreezeGate before = g;
    feed(&g, {FREEZE_FATAL, 7, 1000});
    EXPECT_EQ(g.suppressed, before.suppressed);
    EXPECT_EQ(g.episode_active, before.episode_active);
}

TEST(FreezeGate, AHardFreezeEscalatesAnotherEpisode) {
    FreezeGate g = {};
    EXPECT_EQ(feed(&g, repeat(FREEZE_SLOW, 4) + repeat(FREEZE_HARD, 6) + repeat(FREEZE_SLOW, 3) + repeat(FREEZE_HARD, 2)),
              (std::vector<u32>{FREEZE_SLOW, FREEZE_HARD}));
    EXPECT_EQ(g.episode_kind, FREEZE_HARD);
    // Escalation into a closed class is a suppression.
    FreezeGate h = {};
    feed(&h, repeat(FREEZE_HARD, 1) + repeat(FREEZE_HEALTHY, 20) + repeat(FREEZE_SPIN, 1) + repeat(FREEZE_HARD, 1));
    EXPECT_EQ(h.auto_dumps, 2u);
    EXPECT_EQ(h.suppressed, 1u);
}

TEST(FreezeGate, TwentyHealthyTicksEndAnEpisode) {
    FreezeGate g = {};
    feed(&g, repeat(FREEZE_SPIN, 1) + repeat(FREEZE_HEALTHY, 19));
    EXPECT_EQ(g.episode_active, 1u);
    // A wedge tick starts the count again.
    feed(&g, repeat(FREEZE_SLOW, 1) + repeat(FREEZE_HEALTHY, 19));
    EXPECT_EQ(g.episode_active, 1u);
    EXPECT_EQ(g.episode_kind, FREEZE_SPIN);
    feed(&g, repeat(FREEZE_HEALTHY, 1));
    EXPECT_EQ(g.episode_active, 0u);
    EXPECT_EQ(g.episode_kind, 0u);
    EXPECT_EQ(g.healthy_streak, 0u);
}

TEST(FreezeGate, ThreeFailedDumpsCloseAClass) {
    FreezeGate g = {};
    // Each failure ends its episode, so the next wedge tick tries again.
    const auto due =
        feed(&g, repeat(FREEZE_HARD, 6) + repeat(FREEZE_HEALTHY, 20) + repeat(FREEZE_SLOW, 1), {false, false, false});
    EXPECT_EQ(due, (std::vector<u32>{FREEZE_HARD, FREEZE_HARD, FREEZE_HARD, FREEZE_SLOW}));
    EXPECT_EQ(g.failed_dumps, 3u);
    EXPECT_EQ(g.class_failures[1], 3u);
    EXPECT_EQ(g.class_done[1], 1u);
    EXPECT_EQ(g.auto_dumps, 1u);
    EXPECT_EQ(g.suppressed, 1u) << "the fourth hard freeze tick after the third failure";
    // Two failures leave the class open.
    FreezeGate h = {};
    EXPECT_EQ(feed(&h, repeat(FREEZE_SPIN, 3), {false, false}), (std::vector<u32>{FREEZE_SPIN, FREEZE_SPIN, FREEZE_SPIN}));
    EXPECT_EQ(h.class_done[0], 1u);
    EXPECT_EQ(h.auto_dumps, 1u);
}

TEST(FreezeKindNames, EveryKindAndUnknown) {
    EXPECT_STREQ(freeze_kind_name(1), "hard_freeze");
    EXPECT_STREQ(freeze_kind_name(2), "reentry_storm");
    EXPECT_STREQ(freeze_kind_name(3), "slow_frames");
    EXPECT_STREQ(freeze_kind_name(4), "fatal");
    EXPECT_STREQ(freeze_kind_name(5), "spin_freeze");
    EXPECT_STREQ(freeze_kind_name(6), "unknown");
}

namespace {

struct Top {
    u32 site_ra, wild_pc, site_sp, guest_sp, unique;
    u64 count;
};
Top top(void) {
    Top t;
    crash_top_hot_pair(&t.site_ra, &t.wild_pc, &t.site_sp, &t.guest_sp, &t.count, &t.unique);
    return t;
}

// A site return address whose pair with wild PC 0 has the home bucket h
// (433 is odd, so it has an inverse modulo 1,024); adding 1,024 keeps it.
u32 site_for_home(u32 h) {
    u32 inverse = 1;
    while ((inverse * 433u & 1023u) != 1) ++inverse;
    return h * inverse & 1023u;
}

}  // namespace

TEST(HotPairs, RepeatedPairCountsUpAndTheFirstIsKept) {
    hot_pairs_reset();
    EXPECT_EQ(top().count, 0u);
    EXPECT_EQ(top().site_ra, 0u);
    EXPECT_FALSE(crash_first_hot_pair().taken);
    // Through the diagnostic floor, as the guest core calls it.
    crash_install_writers();
    for (int i = 0; i < 3; ++i) crash_note_hot_pair(0x80031234, 0x801FFF00, 0x80045678, 0x801FFE00);
    crash_note_hot_pair(0x80031234, 0x801FFF00, 0x80045680, 0x801FFE00);
    const Top t = top();
    EXPECT_EQ(t.site_ra, 0x80031234u);
    EXPECT_EQ(t.wild_pc, 0x80045678u);
    EXPECT_EQ(t.site_sp, 0x801FFF00u);
    EXPECT_EQ(t.guest_sp, 0x801FFE00u);
    EXPECT_EQ(t.count, 3u);
    EXPECT_EQ(t.unique, 2u);
    const HotPairFirst f = crash_first_hot_pair();
    EXPECT_TRUE(f.taken);
    EXPECT_EQ(f.site_ra, 0x80031234u);
    EXPECT_EQ(f.wild_pc, 0x80045678u);
    EXPECT_FALSE(f.in_exception);
    diag_install_writers(nullptr);
}

TEST(HotPairs, AFullProbeRunCountsOnTheHomeBucket) {
    hot_pairs_reset();
    constexpr u32 H = 1020;   // the probe run wraps past the last bucket
    for (u32 k = 0; k < 16; ++k) crash_note_hot_pair_entry(site_for_home((H + k) & 1023), 0x100 + k, 0, 0x200);
    EXPECT_EQ(top().unique, 16u);
    // A 17th pair with the same home finds all 16 buckets taken.
    crash_note_hot_pair_entry(site_for_home(H) + 1024, 0x999, 0, 0x200);
    const Top t = top();
    EXPECT_EQ(t.unique, 16u);
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.site_ra, site_for_home(H)) << "the home bucket keeps its own pair";
    EXPECT_EQ(t.site_sp, 0x100u);
}

TEST(HotPairs, ATieGoesToTheLowestBucket) {
    hot_pairs_reset();
    crash_note_hot_pair_entry(site_for_home(900), 1, 0, 1);
    crash_note_hot_pair_entry(site_for_home(5), 2, 0, 2);
    crash_note_hot_pair_entry(site_for_home(600), 3, 0, 3);
    EXPECT_EQ(top().site_ra, site_for_home(5));
    crash_note_hot_pair_entry(site_for_home(900), 1, 0, 1);
    EXPECT_EQ(top().site_ra, site_for_home(900));
    EXPECT_EQ(top().count, 2u);
}
