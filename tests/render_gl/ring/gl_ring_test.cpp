// The command ring's promises: record sizes and wrap fillers, the size
// limit, frame markers and the frames-in-flight throttle, drain, the
// park/sync handshake, stop, the timer deadline and the statistics.
#include <gtest/gtest.h>

#include <thread>

#include "tests/render_gl/ring/ring_fake.h"

namespace {
// Gives each test its own RingFake and stops the ring in TearDown, while the fake that the render
// thread calls back into still exists. The tests read what the fake has seen after a drain, sync
// or stop, when the records committed so far have run.
class GlRing : public ::testing::Test {
protected:
    RingFake fake;
    void TearDown() override {
        gl_ring_stop();
        // Comes after the stop, so the render thread is gone when the clock changes, and a fake
        // time does not leak into the next test.
        gl_clock_set_source(nullptr);
        EXPECT_EQ(fake.context_faults.load(), 0) << "the context was current on two threads";
        EXPECT_TRUE(fake.owns_context()) << "the caller has the context back after stop";
    }
    void start(i32 max_frames = 2) {
        RenderThreadConfig c = fake.config(max_frames);
        ASSERT_EQ(gl_ring_start(&c), 1);
    }
};

// Waits (bounded) until `done` holds; the render thread gets there on its own.
template <class Done>
bool eventually(Done done) {
    // At least ten seconds in all (20000 sleeps of 500 microseconds), then one last check.
    for (int i = 0; i < 20000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
}

TEST_F(GlRing, StartRefusesBadConfigsAndKeepsTheContext) {
    struct Case {
        const char* what;
        u64 ring_bytes;
        bool execute, context;
    };
    // Each row spoils one thing only. The second size is above the minimum and a multiple of 16,
    // so only the power of two rule can refuse it.
    const Case cases[] = {
        {"ring below 1 MiB", k_ring_min_bytes / 2, true, true},
        {"ring not a power of two", k_ring_min_bytes + 16, true, true},
        {"no executor", k_ring_min_bytes, false, true},
        {"no context callback", k_ring_min_bytes, true, false},
    };
    EXPECT_EQ(gl_ring_start(nullptr), 0);
    for (const Case& c : cases) {
        RenderThreadConfig cfg = fake.config();
        cfg.ring_bytes = c.ring_bytes;
        if (!c.execute) cfg.execute = nullptr;
        if (!c.context) cfg.context = nullptr;
        EXPECT_EQ(gl_ring_start(&cfg), 0) << c.what;
        EXPECT_EQ(ring_stats().active, 0) << c.what;
    }
    // A refused start has not touched the context, so the caller still owns it and the valid start
    // below can follow directly.
    EXPECT_EQ(fake.acquires.load(), 0);
    start();
    RenderThreadConfig again = fake.config();
    EXPECT_EQ(gl_ring_start(&again), 0) << "a second ring while one runs";
}

TEST_F(GlRing, RecordSizeIsHeaderPlusPayloadRoundedTo16) {
    const u32 payloads[] = {0, 1, 16, 17, 32, 28, 216};
    // The header takes 16 bytes. A payload of 17 makes 33, rounded up to 48; 28 makes 44, also 48;
    // 216 makes 232, rounded up to 240.
    const u32 sizes[] = {16, 32, 32, 48, 48, 48, 240};
    start();
    // The opcode starts at 1 because the ring keeps 0 for itself. Each record gets its own fill
    // byte, so a mixed-up payload is noticed.
    for (u32 i = 0; i < 7; ++i) ASSERT_TRUE(ring_put((s16)(i + 1), payloads[i], (u8)(0xA0 + i), (s16)i));
    gl_ring_drain();
    ASSERT_EQ(fake.seen.size(), 7u);
    for (u32 i = 0; i < 7; ++i) {
        const RingSeen& s = fake.seen[i];
        EXPECT_EQ(s.header.size, sizes[i]) << "payload " << payloads[i];
        EXPECT_EQ(s.header.payload_bytes, payloads[i]);
        EXPECT_EQ(s.header.opcode, (s16)(i + 1));
        EXPECT_EQ(s.header.sub, (s16)i);
        EXPECT_EQ(s.header.seq, i);
        EXPECT_EQ(s.payload, std::vector<u8>(payloads[i], (u8)(0xA0 + i)));
        if (i) {
            EXPECT_EQ(s.at, fake.seen[i - 1].at + sizes[i - 1]) << "records lie back to back";
        }
    }
    const RenderThreadStats st = ring_stats();
    EXPECT_EQ(st.records, 7u);
    EXPECT_EQ(st.bytes, 16u + 32 + 32 + 48 + 48 + 48 + 240);
    // Only bounds can be checked: how much is pending at once depends on how fast the render
    // thread keeps up. It is at least the smallest record and at most everything written.
    EXPECT_GE(st.ring_high_water, 16u);
    EXPECT_LE(st.ring_high_water, st.bytes);
}

TEST_F(GlRing, HalfTheRingIsTheLargestRecord) {
    start();
    fake.keep_payloads = false;
    // 524272 plus the header is 524288, exactly half of the 1 MiB ring. One byte more rounds up to
    // 524304 and is refused.
    EXPECT_TRUE(ring_put(1, 524272));
    EXPECT_FALSE(ring_put(2, 524273));
    // In 32 bits this size plus the header would wrap round to 15 and look tiny, so the limit has
    // to hold against overflow too. It counts as oversize like the one before.
    EXPECT_EQ(gl_ring_reserve(3, 0, 0xFFFFFFFFu), nullptr);
    gl_ring_drain();
    ASSERT_EQ(fake.seen.size(), 1u);
    EXPECT_EQ(fake.seen[0].header.size, 524288u);
    EXPECT_EQ(ring_stats().oversize, 2u);
    EXPECT_EQ(ring_stats().records, 1u);
}

TEST_F(GlRing, ReserveRefusesOpcodeZeroAStoppedRingAndASecondReservation) {
    EXPECT_EQ(gl_ring_reserve(1, 0, 4), nullptr) << "not started";
    start();
    EXPECT_EQ(gl_ring_reserve(0, 0, 4), nullptr) << "opcode 0 is the ring's own";
    // Left open on purpose, so the next reserve meets an unfinished record. The refusal does not
    // disturb it, and the commit still publishes opcode 1.
    void* first = gl_ring_reserve(1, 0, 4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gl_ring_reserve(2, 0, 4), nullptr) << "one reservation at a time";
    gl_ring_commit();
    gl_ring_commit();   // nothing open: nothing happens
    gl_ring_drain();
    ASSERT_EQ(fake.seen.size(), 1u);
    EXPECT_EQ(fake.seen[0].header.opcode, 1);
    EXPECT_EQ(ring_stats().records, 1u);
}

TEST_F(GlRing, ARecordThatWouldCrossTheEndStartsAtZeroAfterAFiller) {
    start();
    fake.keep_payloads = false;
    // 100,016-byte records: ten fill 1,000,160 bytes, the eleventh wraps.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(ring_put((s16)(1 + i), 100000));
    gl_ring_drain();
    ASSERT_EQ(fake.seen.size(), 12u) << "the filler never reaches the executor";
    const u8* base = fake.seen[0].at;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(fake.seen[i].at, base + i * 100016);
    // After ten records 48,416 of the 1,048,576 bytes are left before the end, too few for another
    // 100,016. The producer skips them and may have to wait until the front of the ring has been
    // consumed.
    EXPECT_EQ(fake.seen[10].at, base) << "the wrapped record starts at the buffer's start";
    EXPECT_EQ(fake.seen[11].at, base + 100016);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(fake.seen[i].header.opcode, 1 + i);
        EXPECT_EQ(fake.seen[i].header.seq, (u32)i) << "fillers take no sequence number";
    }
    EXPECT_EQ(ring_stats().bytes, 12u * 100016) << "fillers are not counted";
}

TEST_F(GlRing, FrameMarkersCountAndFramesQueuedIsNeverNegative) {
    // The limit must be above the three markers below. With a limit of 2 the third would wait for
    // the render thread, which is held by a gate that only this thread opens later.
    start(4);
    EXPECT_EQ(gl_ring_frames_queued(), 0);
    std::atomic<bool> gate{false};
    // Record 9 keeps the render thread busy, so the markers behind it stay unconsumed while they
    // are counted.
    fake.on_execute = [&](const RenderRingRecord* h, const u8*) {
        if (h->opcode == 9)
            while (!gate.load()) std::this_thread::yield();
    };
    ASSERT_TRUE(ring_put(9, 0));
    for (int i = 0; i < 3; ++i) gl_ring_mark_frame();
    EXPECT_EQ(gl_ring_frames_queued(), 2) << "three frames recorded, none run, one counted open";
    gate = true;
    gl_ring_drain();
    // Three produced less three consumed less the open one would be -1, and is reported as 0.
    EXPECT_EQ(gl_ring_frames_queued(), 0);
    const RenderThreadStats st = ring_stats();
    EXPECT_EQ(st.frames_produced, 3u);
    EXPECT_EQ(st.frames_consumed, 3u);
    EXPECT_EQ(st.records, 1u) << "markers are not records";
    EXPECT_EQ(fake.seen.size(), 1u) << "markers never reach the executor";
    EXPECT_EQ(st.backpressure_waits, 0u);
    EXPECT_EQ(st.max_frames, 4);
}

TEST_F(GlRing, OneFrameInFlightHoldsTheSecondMarkerUntilTheFirstRuns) {
    std::atomic<bool> gate{false}, returned_early{false};
    fake.on_execute = [&](const RenderRingRecord* h, const u8*) {
        if (h->opcode == 9)
            while (!gate.load()) std::this_thread::yield();
    };
    // The producer is its own thread, so this one can open the gate once
    // the producer is seen waiting.
    fake.take_context(false);
    std::thread producer([&] {
        fake.take_context(true);   // the emulation thread holds the context
        RenderThreadConfig c = fake.config(0);   // below 1 means 1
        ASSERT_EQ(gl_ring_start(&c), 1);
        ASSERT_TRUE(ring_put(9, 8));
        gl_ring_mark_frame();   // one frame ahead: allowed
        gl_ring_mark_frame();   // two: waits for the first marker
        // The second marker may return only after the first was consumed, which needs the gate
        // open. The result goes into a flag that the main thread checks after the join.
        if (!gate.load() || ring_stats().frames_consumed < 1) returned_early = true;
        // Stopped on the thread that started the ring, so the context comes back here and can be
        // passed on to the main thread.
        gl_ring_stop();
        fake.take_context(false);
    });
    // The wait is counted when it begins, which makes it the sign that the producer is really
    // blocked. The stall count below moves only when the wait ends.
    ASSERT_TRUE(eventually([] { return ring_stats().backpressure_waits == 1; }));
    EXPECT_EQ(gl_ring_get_stall_count(), 0u) << "counted once the wait is over";
    gate = true;
    producer.join();
    // TearDown expects this thread to own the context.
    fake.take_context(true);
    EXPECT_FALSE(returned_early.load());
    EXPECT_EQ(ring_stats().max_frames, 1);
    EXPECT_EQ(gl_ring_get_stall_count(), 1u);
}

TEST_F(GlRing, SyncParksTheRenderThreadAndHandsOverTheContext) {
    start();
    // The render thread takes the context some time after start returns, so the ownership check
    // below has to wait for it.
    ASSERT_TRUE(eventually([&] { return fake.acquires.load() == 1; })) << "the render thread takes it";
    EXPECT_FALSE(fake.owns_context());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(ring_put(1, 4));
    gl_ring_sync("test");
    EXPECT_EQ(fake.seen.size(), 5u) << "the sync drains first";
    EXPECT_TRUE(fake.owns_context());
    EXPECT_EQ(gl_ring_is_sync_held(), 1);
    // Syncs do not nest: acquires stays at 1, and a single release is enough to let the render
    // thread go on.
    gl_ring_sync("nested");   // held already: nothing
    // The render thread is parked and could not consume a marker, so the frame counts as produced
    // and consumed at once and cannot add to the frames in flight.
    gl_ring_mark_frame();     // counts both frames, writes nothing
    RenderThreadStats st = ring_stats();
    EXPECT_EQ(st.acquires, 1u);
    EXPECT_EQ(st.held, 1);
    EXPECT_EQ(st.frames_produced, 1u);
    EXPECT_EQ(st.frames_consumed, 1u);

    gl_ring_release_sync();
    gl_ring_release_sync();   // not held: nothing
    EXPECT_EQ(gl_ring_is_sync_held(), 0);
    ASSERT_TRUE(ring_put(2, 4));
    // Once this returns record 2 has run, so the render thread must have taken the context back.
    gl_ring_drain();
    st = ring_stats();
    EXPECT_EQ(st.releases, 1u);
    EXPECT_EQ(st.frames_consumed, 1u) << "no marker was written while held";
    EXPECT_EQ(fake.seen.size(), 6u);
    EXPECT_FALSE(fake.owns_context()) << "the render thread has it again";
    EXPECT_GT(gl_ring_get_idle_ns(), 0u) << "it was parked";
}

TEST_F(GlRing, ReleaseWithoutASyncDoesNothing) {
    start();
    gl_ring_release_sync();
    EXPECT_EQ(ring_stats().releases, 0u);
    EXPECT_EQ(gl_ring_is_sync_held(), 0);
}

TEST_F(GlRing, StopRunsEverythingLeftAndFromAHeldSync) {
    start();
    fake.keep_payloads = false;
    // Each record takes 64 bytes, 6,400 in all, so some or all may still be pending when stop is
    // called. Stop has to run them before it gives the context back.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(ring_put(3, 40));   // below the wake thresholds
    gl_ring_stop();
    EXPECT_EQ(fake.seen.size(), 100u);
    EXPECT_TRUE(fake.owns_context());
    EXPECT_EQ(ring_stats().active, 0);
    EXPECT_EQ(gl_ring_reserve(1, 0, 4), nullptr);

    // A stopped ring can be started again. The fake keeps its list, so the one new record makes
    // 101.
    start();
    ASSERT_TRUE(ring_put(4, 8));
    gl_ring_sync(nullptr);
    gl_ring_stop();   // the caller keeps the context it holds
    EXPECT_EQ(fake.seen.size(), 101u);
    EXPECT_EQ(ring_stats().held, 0);
}

TEST_F(GlRing, TimerDeadlineIsSetOnlyOnTheRenderThreadAndOnlyEarlier) {
    // Set before the start, so the render thread reads the fake time from its first pass on.
    gl_clock_set_source(fake_clock_now);
    g_fake_now = 1000;
    start();
    gl_ring_set_timer_deadline(500);   // off the render thread: ignored
    // 500 is already past at time 1000. Had the deadline been accepted, the passes around these
    // two records would have called the timer.
    ASSERT_TRUE(ring_put(1, 0));
    ASSERT_TRUE(ring_put(1, 0));
    gl_ring_drain();
    EXPECT_EQ(fake.timer_calls.load(), 0);

    // Replaced right after a drain, when no record is left that could be calling the old function.
    fake.on_execute = [](const RenderRingRecord* h, const u8*) {
        if (h->opcode != 2) return;
        EXPECT_EQ(gl_ring_is_render_thread(), 1);
        gl_ring_set_timer_deadline(2000);
        gl_ring_set_timer_deadline(3000);   // later: does not replace 2000
        gl_ring_set_timer_deadline(0);      // no deadline: ignored
    };
    ASSERT_TRUE(ring_put(2, 0));
    gl_ring_drain();
    EXPECT_EQ(fake.timer_calls.load(), 0) << "not due yet";
    // Past 2000 but short of 3000, so the timer call below proves that the earlier deadline was
    // kept.
    g_fake_now = 2500;
    // The pass after the first record sees the new time before it runs the second.
    ASSERT_TRUE(ring_put(1, 0));
    ASSERT_TRUE(ring_put(1, 0));
    gl_ring_drain();
    EXPECT_EQ(fake.timer_calls.load(), 1);
    EXPECT_EQ(fake.timer_last_now.load(), 2500u);
    EXPECT_EQ(gl_ring_is_render_thread(), 0);
}

TEST_F(GlRing, TheTimersNextDeadlineWakesASleepingRenderThread) {
    gl_clock_set_source(fake_clock_now);
    g_fake_now = 1000;
    // The timer names 5000 as its next deadline, so after the first call the render thread has a
    // time to wake for by itself.
    fake.timer_next = 5000;
    // Equal to the current fake time and so due at once, which brings the first timer call without
    // moving the clock.
    fake.on_execute = [](const RenderRingRecord*, const u8*) { gl_ring_set_timer_deadline(1000); };
    start();
    ASSERT_TRUE(ring_put(1, 0));
    gl_ring_drain();
    ASSERT_TRUE(eventually([&] { return fake.timer_calls.load() == 1; }));
    g_fake_now = 6000;   // passes the deadline the timer named, with no record to run
    // At least two and not exactly two: the timer keeps naming 5000, which is past at 6000, so it
    // may be called again before this check.
    EXPECT_TRUE(eventually([&] { return fake.timer_calls.load() >= 2; }));
    EXPECT_EQ(fake.timer_last_now.load(), 6000u);
}

TEST_F(GlRing, StatisticsWithoutARingAndTheReplaceableClock) {
    // Stopping with no ring running is allowed, and TearDown relies on it after tests that stopped
    // the ring themselves.
    gl_ring_stop();
    RenderThreadStats st = ring_stats();
    EXPECT_EQ(st.active, 0);
    // A null target is accepted and nothing is written.
    gl_ring_get_stats(nullptr);
    EXPECT_EQ(gl_ring_frames_queued(), 0);
    const u64 a = gl_clock_now_ns(), b = gl_clock_now_ns();
    EXPECT_LE(a, b);
    EXPECT_GT(a, 0u);
    gl_clock_set_source(fake_clock_now);
    g_fake_now = 77;
    EXPECT_EQ(gl_clock_now_ns(), 77u);
    gl_clock_set_source(nullptr);
    // Null brings back the built-in clock. It goes on from its earlier readings and does not
    // restart, so it cannot be behind b.
    EXPECT_GE(gl_clock_now_ns(), b);
}
}  // namespace
