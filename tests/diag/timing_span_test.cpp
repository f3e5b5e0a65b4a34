/*
 * Exercises scoped timing spans: constructing a TimingSpan takes the next id of its ring and makes
 * it the current span, and destroying it writes the finished record into that ring. Because the
 * record is written on close, a child lands before its parent, and the tests look records up by
 * close order, not by id. The closing braces are therefore the events under test. The current span
 * depends on both the thread and the ring, which is how a new span finds its parent. Each test
 * passes its own ring, so ids and counts start from zero.
 */
#include "diag/timing_span.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace {
// Each test writes to a ring of its own.
std::unique_ptr<TimingSpanRing> fresh_ring() {
    auto ring = std::make_unique<TimingSpanRing>();
    ring->next_id = 0;
    ring->written = 0;
    // With zeroed entries, a slot not yet written shows ordinal 0, which no written slot has
    // because ordinals count from 1.
    std::memset(ring->entries, 0, sizeof ring->entries);
    return ring;
}

// Finds the record closed as number n, whose ordinal is n + 1. It is valid only until 256 later
// records have been written, when the slot is reused.
const TimingSpanRecord& record_n(const TimingSpanRing& ring, u64 n) {   // n counts from 0
    return ring.entries[n % TIMING_SPAN_RING_SIZE].record;
}
}  // namespace

TEST(TimingSpan, NestingParentsAndCloseOrder) {
    auto ring = fresh_ring();
    u64 outer_id = 0, inner_id = 0;
    {
        TimingSpan outer(SPAN_RUNTIME_COMMIT, nullptr, nullptr, ring.get());
        // The ids are copied out because the spans are gone by the time their records are checked.
        outer_id = outer.id();
        EXPECT_EQ(trace_current_timing_span(ring.get()), outer_id);
        {
            TimingSpan inner(SPAN_PLUGIN_ACTIVATION, "psx.pgxp", "activate", ring.get());
            inner_id = inner.id();
            // Marking only affects the completed field of the record; the span stays open and
            // current until its scope ends.
            inner.mark_completed();
            EXPECT_EQ(trace_current_timing_span(ring.get()), inner_id);
        }
        EXPECT_EQ(trace_current_timing_span(ring.get()), outer_id);   // current again after the inner close
    }   // not marked: an error path
    EXPECT_EQ(trace_current_timing_span(ring.get()), 0u);
    // Ids are handed out on opening, so the outer span has 1 and the inner has 2 although the
    // inner closes first.
    EXPECT_EQ(outer_id, 1u);
    EXPECT_EQ(inner_id, 2u);
    ASSERT_EQ(ring->written, 2u);
    // Close order: the inner record first.
    const TimingSpanRecord& first = record_n(*ring, 0);
    const TimingSpanRecord& second = record_n(*ring, 1);
    EXPECT_EQ(first.span_id, inner_id);
    EXPECT_EQ(first.parent_id, outer_id);
    EXPECT_EQ(first.kind, (u32)SPAN_PLUGIN_ACTIVATION);
    EXPECT_EQ(first.completed, 1u);
    EXPECT_STREQ(first.label_a, "psx.pgxp");
    EXPECT_STREQ(first.label_b, "activate");
    EXPECT_EQ(second.span_id, outer_id);
    EXPECT_EQ(second.parent_id, 0u);
    EXPECT_EQ(second.completed, 0u);
    // The inner span lies within the outer one, so the outer starts no later and lasts no less.
    // Equality is allowed because both can fall in the same microsecond.
    EXPECT_GE(second.elapsed_us, first.elapsed_us);
    EXPECT_LE(second.start_us, first.start_us);
    EXPECT_EQ(ring->entries[0].ordinal, 1u);
    EXPECT_EQ(ring->entries[1].ordinal, 2u);

    // A span in another ring is not a parent.
    auto other = fresh_ring();
    // This span stays open while the next opens in the other ring. It closes at the end of the
    // test, before the rings declared above it are destroyed.
    TimingSpan a(SPAN_COMMIT, nullptr, nullptr, ring.get());
    {
        TimingSpan b(SPAN_COMMIT, nullptr, nullptr, other.get());
    }
    EXPECT_EQ(record_n(*other, 0).parent_id, 0u);
}

TEST(TimingSpan, RingKeepsTheNewest256) {
    auto ring = fresh_ring();
    // The span is destroyed at the end of each pass, so the 300 spans follow one another and do
    // not nest.
    for (int i = 0; i < 300; ++i) TimingSpan span(SPAN_RESOLVE, nullptr, nullptr, ring.get());
    EXPECT_EQ(ring->written, 300u);
    u64 lowest = ~0ull, highest = 0;
    for (const TimingSpanRingEntry& e : ring->entries) {
        lowest = std::min(lowest, e.ordinal);
        highest = std::max(highest, e.ordinal);
    }
    // Of ordinals 1 to 300 the ring keeps the last 256, so the oldest left is 300 - 256 + 1 = 45.
    EXPECT_EQ(lowest, 45u);
    EXPECT_EQ(highest, 300u);
    // The newest record is in slot 299 % 256 = 43 and the oldest in slot 44, side by side where
    // the ring has wrapped.
    EXPECT_EQ(ring->entries[299 % 256].ordinal, 300u);
    EXPECT_EQ(ring->entries[299 % 256].record.span_id, 300u);
    EXPECT_EQ(ring->entries[44 % 256].ordinal, 45u);
}

TEST(TimingSpan, LabelsAreCutAt63) {
    auto ring = fresh_ring();
    // A length of 63 just fits, 64 is the first that is too long, and 70 is well past the limit.
    const std::string l63(63, 'a'), l64(64, 'b'), l70(70, 'c');
    { TimingSpan s(SPAN_PLUGIN_CALLBACK, l63.c_str(), nullptr, ring.get()); }
    { TimingSpan s(SPAN_PLUGIN_CALLBACK, l70.c_str(), "ok", ring.get()); }
    { TimingSpan s(SPAN_PLUGIN_CALLBACK, "ok", l64.c_str(), ring.get()); }
    EXPECT_EQ(std::string(record_n(*ring, 0).label_a), l63);
    EXPECT_EQ(record_n(*ring, 0).truncated, 0u);
    EXPECT_EQ(std::string(record_n(*ring, 1).label_a), l70.substr(0, 63));
    // One truncated flag serves both labels: here the first label raises it, and in the next
    // record the second does.
    EXPECT_EQ(record_n(*ring, 1).truncated, 1u);
    EXPECT_EQ(std::string(record_n(*ring, 2).label_b), l64.substr(0, 63));
    EXPECT_EQ(record_n(*ring, 2).truncated, 1u);
}

// Nesting is per thread: a worker's span opened while the main thread's
// span is open has no parent, and ids stay unique across threads.
TEST(TimingSpan, ParentsStayOnTheirThread) {
    auto ring = fresh_ring();
    u64 worker_child_parent = 0, worker_id = 0;
    {
        TimingSpan join(SPAN_OVERLAY_JOIN, nullptr, nullptr, ring.get());
        std::thread worker([&] {
            TimingSpan w(SPAN_OVERLAY_WORKER, nullptr, nullptr, ring.get());
            worker_id = w.id();
            {
                TimingSpan child(SPAN_DISC_HASH, nullptr, nullptr, ring.get());
                // Despite its name this variable holds a yes or no, not an id. It is set on the
                // worker and checked on the main thread after the join.
                worker_child_parent = trace_current_timing_span(ring.get()) == child.id() ? 1 : 0;
            }
        });
        worker.join();
        EXPECT_EQ(trace_current_timing_span(ring.get()), join.id());
    }
    // The worker is joined while the main thread's span is open, so the close order is fixed:
    // child, worker, join.
    ASSERT_EQ(ring->written, 3u);
    EXPECT_EQ(worker_child_parent, 1u);
    const TimingSpanRecord& child = record_n(*ring, 0);
    const TimingSpanRecord& worker = record_n(*ring, 1);
    const TimingSpanRecord& join = record_n(*ring, 2);
    EXPECT_EQ(child.parent_id, worker_id);
    EXPECT_EQ(worker.parent_id, 0u);
    EXPECT_EQ(join.parent_id, 0u);
    EXPECT_NE(worker.span_id, join.span_id);

    // Many threads at once: every record lands, every id is distinct.
    auto busy = fresh_ring();
    std::thread threads[4];
    for (std::thread& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 100; ++i) {
                TimingSpan outer(SPAN_COMMIT, nullptr, nullptr, busy.get());
                // Declared second, this span is destroyed first, so its parent is still open for
                // its whole life.
                TimingSpan inner(SPAN_RESOLVE, nullptr, nullptr, busy.get());
                if (inner.id() == outer.id()) ADD_FAILURE();
            }
        });
    for (std::thread& t : threads) t.join();
    // Four threads each close 100 pairs of spans, which makes 800 records. The ring holds only the
    // last 256 of them, so the loop below sees just those.
    EXPECT_EQ(busy->written, 800u);
    EXPECT_EQ(busy->next_id, 800u);
    for (const TimingSpanRingEntry& e : busy->entries) {
        if (e.record.kind == SPAN_RESOLVE) {
            EXPECT_NE(e.record.parent_id, 0u);
        }
    }
}

TEST(TimingSpan, KindNames) {
    EXPECT_STREQ(trace_timing_span_kind_name(SPAN_PROVIDER_COMMIT), "provider_commit");
    EXPECT_STREQ(trace_timing_span_kind_name(SPAN_OVERLAY_JOIN), "overlay_join");
    EXPECT_STREQ(trace_timing_span_kind_name(SPAN_PROVIDER_NETPLAY_COMMIT), "provider_netplay_commit");
    EXPECT_STREQ(trace_timing_span_kind_name(16), "unknown");
}
