// The periodic capture's per-frame step over a world the test sets: frames,
// milliseconds, activity counts, the CD-ROM drive and a fake autocompile
// trigger; snapshots are written for real into a scratch capture store.
#include <chrono>
#include <filesystem>
#include <thread>

#include "native_tier/autocapture/autocapture.h"
#include "native_tier/native_frame.h"
#include "native_tier/native_shutdown.h"
#include "tests/native_tier/capture/capture_test_util.h"

namespace capture_test {
namespace {

// The state behind the source callbacks. They are lambdas that capture nothing, so it has to be a
// global: a test changes a field, calls capture_autocap_tick() on its own thread and reads the
// outcome through view().
struct World {
    // The clocks start well above 0 because a reset leaves the last check at frame 0. With 1000
    // frames already passed, the first tick after a reset is due for a check at once.
    u64 frame = 1000, ms = 100000, dispatches = 0, interpreted = 0;
    bool loading = false, running = false, start_ok = true;
    u32 registered = 0, starts = 0;
};
World g;

const AutocompileTrigger k_fake_trigger = {
    "gcc",
    [] { return true; },
    [] {
        // Counts attempts, refused ones included, so it can run ahead of the capture's own
        // compile_requests, which leaves refusals out.
        g.starts++;
        return g.start_ok;
    },
    [] { return g.running; },
    [] {},
};

const AutocapSources k_world = {
    [] { return g.frame; },
    [] { return g.ms; },
    [] { return g.dispatches; },
    [] { return g.interpreted; },
    [] { return g.loading; },
    [] { return g.registered; },
    [] { return true; },
    [] { return &k_fake_trigger; },
};

// Returns a copy of the state at this moment. A stored view does not follow later ticks, so the
// tests call this again after each step.
AutocapView view() {
    AutocapView v;
    capture_autocap_view(&v);
    return v;
}

class Autocapture : public CaptureTest {
  protected:
    // The reset clears what an earlier test left before the sources and the enabled flag go in,
    // and the world is fresh before start() runs. The table test below repeats this order for each
    // of its rows.
    void SetUp() override {
        CaptureTest::SetUp();
        capture_autocap_reset();
        g = World{};
        capture_autocap_set_sources(&k_world);
        capture_set_autocap_enabled(true);
        start();
    }
    void TearDown() override {
        capture_autocap_reset();
        CaptureTest::TearDown();
    }
    // Time and activity enough for the next check.
    static void busy_check_later() {
        // 120 frames make the check due by the frame clock alone, since 100 ms is far below the
        // 2000 ms of the other clock, and 128 dispatches are just enough activity. Two calls in a
        // row still stay inside the spacing of 300 frames and 5000 ms between snapshots.
        g.frame += 120;
        g.ms += 100;
        g.dispatches += 128;
    }
    // Lets the snapshot thread finish its write (its own run), then ticks.
    static void collect() {
        // Waits while the thread writes, for 20000 sleeps of 1 ms at the least before giving up. A
        // finished write stays in AUTOCAP_WRITTEN until a tick on the test's thread picks it up,
        // which is why the tick follows.
        for (int i = 0; i < 20000 && view().snapshot_state == AUTOCAP_WRITING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed assertion leaves just this helper; the calling test goes on.
        ASSERT_EQ(view().snapshot_state, AUTOCAP_WRITTEN);
        capture_autocap_tick();
    }
};

TEST_F(Autocapture, LittleActivityIsCheckedButNotCaptured) {
    struct Case {
        u64 frames, ms, dispatches, instructions;
        bool checked, snapshot;
    };
    // The rows sit on both sides of each limit: 119 and 120 frames, 1999 and 2000 ms, 127 and 128
    // dispatches, 99999 and 100000 instructions. Either clock makes a check due, and either kind
    // of activity is enough for a snapshot.
    const Case cases[] = {
        {119, 1999, 5000, 500000, false, false},   // too early by both clocks
        {120, 0, 127, 99999, true, false},         // checked by frames, too little new activity
        {0, 2000, 127, 99999, true, false},        // checked by time
        {120, 0, 128, 0, true, true},
        {120, 0, 0, 100000, true, true},
    };
    for (const Case& c : cases) {
        // Each row starts from a reset, so neither the snapshot spacing nor the activity counts of
        // the row before can decide it.
        capture_autocap_reset();
        capture_autocap_set_sources(&k_world);
        capture_set_autocap_enabled(true);
        g = World{};
        capture_autocap_tick();   // the first check settles the counts
        const AutocapView first = view();
        if (first.snapshot_state != AUTOCAP_IDLE) collect();
        const u64 check_frame = g.frame;
        g.frame += c.frames;
        g.ms += c.ms;
        g.dispatches += c.dispatches;
        g.interpreted += c.instructions;
        capture_autocap_tick();
        const AutocapView v = view();
        EXPECT_EQ(v.last_check_frame, c.checked ? g.frame : check_frame) << c.frames << "/" << c.ms;
        // In the row with 0 frames the frame number is the same whether or not a check took place.
        // The dispatch delta of 127 is what proves that the 2000 ms alone caused one.
        if (c.checked) {
            EXPECT_EQ(v.last_dispatch_delta, c.dispatches);
        }
        EXPECT_EQ(v.snapshot_state != AUTOCAP_IDLE, c.snapshot) << c.dispatches << "/" << c.instructions;
        if (v.snapshot_state != AUTOCAP_IDLE) collect();
    }
}

TEST_F(Autocapture, ASnapshotIsHandedToTheRunsAndStartsAFreshEpoch) {
    arm();
    mark_executed(0x80000);
    mark_entry(0x80000, EXEC_SEGMENT_KSEG0);
    busy_check_later();
    capture_autocap_tick();
    // Looked at before collect(), so the fresh epoch and the next snapshot's limits are shown to
    // be set by the tick that takes the snapshot and not by the end of the write.
    ASSERT_EQ(view().snapshot_state, AUTOCAP_WRITING);
    EXPECT_FALSE(executed(0x80000)) << "tracking starts again";
    // With the tick at frame 1120 and 100100 ms, the next snapshot may come from frame 1420 and
    // 105100 ms on.
    EXPECT_EQ(view().next_snapshot_frame, g.frame + 300);
    EXPECT_EQ(view().next_snapshot_ms, g.ms + 5000);
    collect();
    const AutocapView v = view();
    EXPECT_EQ(g.starts, 1u);
    EXPECT_EQ(v.compile_requests, 1u);
    EXPECT_NE(v.last_compiled_hash, 0u);
    EXPECT_EQ(v.pending_hash, 0u);
    // The page was marked by its physical address 0x80000 and entered through KSEG0, so the file
    // names it as 0x80000000 + 0x80000 = 80080000.
    EXPECT_NE(read_text(latest).find("80080000"), std::string::npos);
    u32 requests = 0;
    capture_get_autocap_status(nullptr, &requests, nullptr);
    EXPECT_EQ(requests, 1u);

    // Within 300 frames and 5 s of it, no new snapshot.
    busy_check_later();
    // This check is due and has its 128 new dispatches, so the spacing since the last snapshot is
    // all that can hold it back.
    capture_autocap_tick();
    EXPECT_EQ(view().snapshot_state, AUTOCAP_IDLE);
}

TEST_F(Autocapture, NoSnapshotWhileDataLoadsOrARunIsInProgress) {
    for (bool loading : {true, false}) {
        g.loading = loading;
        // One pass has loading without a run, the other a run without loading, so each condition
        // has to block the snapshot by itself.
        g.running = !loading;
        busy_check_later();
        capture_autocap_tick();
        EXPECT_EQ(view().snapshot_state, AUTOCAP_IDLE);
        EXPECT_EQ(view().last_check_frame, g.frame) << "the check is consumed";
        // The next frame is no check.
        g.loading = g.running = false;
        // Both obstacles are gone, but the blocked check already moved last_check_frame. One frame
        // later no check is due, and the activity seen then does not lead to a late snapshot.
        g.frame += 1;
        capture_autocap_tick();
        EXPECT_EQ(view().snapshot_state, AUTOCAP_IDLE);
        EXPECT_EQ(view().last_check_frame, g.frame - 1);
    }
    // A pending capture waits while a run is in progress.
    g.running = true;
    // Sets the hash directly, as if a snapshot had just been written, so the hand-over can be
    // tested without the snapshot thread.
    capture_autocap_set_pending(0x1234, g.frame);
    capture_autocap_tick();
    EXPECT_EQ(g.starts, 0u);
    EXPECT_EQ(view().pending_hash, 0x1234u);
    g.running = false;
    capture_autocap_tick();
    EXPECT_EQ(g.starts, 1u);
}

TEST_F(Autocapture, AnUnproductiveCaptureDoublesTheWaitUpTo64Times) {
    // The first request is accepted and makes 0xABCD the last compiled hash. Each repeat in the
    // loop is then a capture that brought nothing new.
    capture_autocap_set_pending(0xABCD, g.frame);
    capture_autocap_tick();
    ASSERT_EQ(g.starts, 1u);
    // Each wait is 300 frames times a multiplier that doubles from 2 to 64: 2 * 300 = 600, up to
    // 64 * 300 = 19200. The repeated last entry shows that it stops there.
    const u64 waits[] = {600, 1200, 2400, 4800, 9600, 19200, 19200};
    for (u64 wait : waits) {
        g.frame += 7;
        capture_autocap_set_pending(0xABCD, g.frame);
        capture_autocap_tick();
        const AutocapView v = view();
        EXPECT_EQ(g.starts, 1u) << "the same capture is not compiled again";
        EXPECT_EQ(v.next_snapshot_frame, g.frame + wait);
        // The millisecond wait grows by the same factor: 600 frames give 2 * 5000 = 10000 ms, and
        // 19200 frames give 64 * 5000 = 320000 ms.
        EXPECT_EQ(v.next_snapshot_ms, g.ms + wait / 300 * 5000);
        EXPECT_EQ(v.pending_hash, 0u);
    }
    // A new native function (or a different capture) compiles again and
    // resets the wait.
    g.registered = 2;
    capture_autocap_set_pending(0xABCD, g.frame);
    capture_autocap_tick();
    EXPECT_EQ(g.starts, 2u);
    EXPECT_EQ(view().multiplier, 1u);
    // The registered count stays at 2 here, so the different hash alone must be enough for another
    // start.
    capture_autocap_set_pending(0xEF01, g.frame);
    capture_autocap_tick();
    EXPECT_EQ(g.starts, 3u);
    EXPECT_EQ(view().last_compiled_hash, 0xEF01u);
}

TEST_F(Autocapture, ARefusedStartKeepsTheCaptureAndRetriesLater) {
    g.start_ok = false;
    capture_autocap_set_pending(0x77, g.frame);
    // The delay grows by 6 frames with each refusal and counts from the refused attempt: tries at
    // frames 1000, 1006 and 1018 lead to the next ones at 1006, 1018 and 1036.
    for (u64 wait : {6u, 12u, 18u}) {
        const u64 at = g.frame;
        capture_autocap_tick();
        EXPECT_EQ(view().next_request_frame, at + wait);
        g.frame = at + wait - 1;
        const u32 starts = g.starts;
        capture_autocap_tick();
        EXPECT_EQ(g.starts, starts) << "not before its frame";
        g.frame = at + wait;
    }
    g.start_ok = true;
    capture_autocap_tick();
    EXPECT_EQ(view().pending_hash, 0u);
    // Three refusals came before this start, yet one request is counted, because a refused start
    // is no request.
    EXPECT_EQ(view().compile_requests, 1u);
}

TEST_F(Autocapture, OffTakesNoSnapshotButHandsAPendingCaptureOver) {
    capture_set_autocap_enabled(false);
    busy_check_later();
    capture_autocap_tick();
    EXPECT_EQ(view().snapshot_state, AUTOCAP_IDLE);
    // Switched off, the tick does not even consume a check: the frame is still the 0 left by the
    // reset. Starting a pending capture does not depend on the switch.
    EXPECT_EQ(view().last_check_frame, 0u);
    capture_autocap_set_pending(0x99, g.frame);
    capture_autocap_tick();
    EXPECT_EQ(g.starts, 1u);
}

TEST_F(Autocapture, ShutdownWaitsForARunningSnapshot) {
    arm();
    mark_executed(0x80000);
    busy_check_later();
    capture_autocap_tick();
    // Not compared with AUTOCAP_WRITING, since the thread may already have finished by now. Both
    // states are valid starting points for the abandon call.
    ASSERT_NE(view().snapshot_state, AUTOCAP_IDLE);
    capture_abandon_snapshot();
    EXPECT_EQ(view().snapshot_state, AUTOCAP_IDLE);
    EXPECT_FALSE(view().job_held);
    EXPECT_EQ(view().pending_hash, 0u) << "the hash is not handed on";
    EXPECT_NE(read_text(latest).find("80080000"), std::string::npos) << "what it wrote stays";
    capture_queue_pending_snapshot();
    EXPECT_EQ(capture_preserve_jobs_held(), 0u);
}

TEST_F(Autocapture, AFailedWriteIsRetriedAndQueuedForTheWriterAtShutdown) {
    const std::string sub = dir + "/store";
    latest = sub + "/overlay_captures.json";
    std::filesystem::create_directories(sub);
    ASSERT_TRUE(capture_set_store_path(latest.c_str()));
    // The folder has to exist while the store path is set and is removed afterwards, so the path
    // is accepted but the snapshot thread cannot write to it.
    std::filesystem::remove_all(sub);   // every write fails
    arm();
    mark_executed(0x80000);
    busy_check_later();
    capture_autocap_tick();
    // AUTOCAP_WRITTEN means that the thread has ended, not that the file exists, so collect()
    // passes here too. The tick in it finds the failure, keeps the job and hands over no hash.
    collect();
    AutocapView v = view();
    EXPECT_TRUE(v.job_held);
    EXPECT_EQ(v.pending_hash, 0u);
    EXPECT_EQ(g.starts, 0u);
    // The retry waits 6 frames, then the same job is written again.
    const u64 failed_at = g.frame;
    g.frame = failed_at + 5;
    capture_autocap_tick();
    EXPECT_EQ(view().snapshot_state, AUTOCAP_IDLE);
    g.frame = failed_at + 6;
    capture_autocap_tick();
    EXPECT_EQ(view().snapshot_state, AUTOCAP_WRITING);
    collect();
    EXPECT_TRUE(view().job_held);
    // At shutdown the job goes to the preserve writer, which writes it once
    // the folder is back.
    std::filesystem::create_directories(sub);
    // The order matters: abandoning first ends any thread that still uses the job, and queueing
    // then passes the kept job to the writer. A job whose write succeeded would leave nothing to
    // queue, as the test above shows.
    capture_abandon_snapshot();
    capture_queue_pending_snapshot();
    EXPECT_FALSE(view().job_held);
    EXPECT_NE(read_text(latest).find("80080000"), std::string::npos);
}

}  // namespace
}  // namespace capture_test
