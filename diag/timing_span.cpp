/*
 * Times a scope and files the result in a ring. The constructor takes an id from the ring, saves
 * the span current on its thread and becomes current itself; closing puts the saved one back and
 * copies the finished record into the ring. Spans on one thread must therefore close in reverse
 * order of opening. The ring's lock guards the id counter and the entries, while the current span
 * is thread-local and needs none.
 */
#include "diag/timing_span.h"

#include "platform/host_clock.h"

#include <cstring>

namespace {
// The span current on this thread: its ring and id.
thread_local TimingSpanRing* t_current_ring = nullptr;
thread_local u64 t_current_id = 0;

s64 now_us() { return (s64)(clock_host_nanoseconds() / 1000u); }

// Copies at most 63 characters; true when the label had to be cut.
bool copy_label(char (&dst)[TIMING_SPAN_LABEL], const char* src) {
    if (!src) return false;
    // The scan stops at 64: a label of 63 characters fits whole, a longer one gives 64 and is cut
    // to 63.
    size_t n = strnlen(src, TIMING_SPAN_LABEL);
    bool cut = n >= TIMING_SPAN_LABEL;
    if (cut) n = TIMING_SPAN_LABEL - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
    return cut;
}
}  // namespace

const char* trace_timing_span_kind_name(u32 kind) {
    static const char* const k_names[16] = {
        "provider_commit", "runtime_commit", "commit",          "disc_hash",
        "prepare_resources", "media_provider", "resolve",       "overlay_verify",
        "derived_disc",    "save_state",     "build_disc_index", "overlay_worker",
        "overlay_join",    "plugin_activation", "plugin_callback", "provider_netplay_commit"};
    return kind < 16 ? k_names[kind] : "unknown";
}

TimingSpanRing& trace_timing_span_ring() {
    static TimingSpanRing ring{};
    return ring;
}

TimingSpan::TimingSpan(u32 kind, const char* label_a, const char* label_b, TimingSpanRing* ring)
    : ring_(ring ? ring : &trace_timing_span_ring()), record_{}, saved_ring_(t_current_ring), saved_id_(t_current_id) {
    {
        std::lock_guard<std::mutex> g(ring_->lock);
        record_.span_id = ++ring_->next_id;
    }
    // Ids are unique only within one ring, so a span current in another ring is not taken as
    // parent.
    record_.parent_id = saved_ring_ == ring_ ? saved_id_ : 0;
    record_.kind = kind;
    bool cut = copy_label(record_.label_a, label_a);
    // The copy stands before the || so that label_b is still copied when label_a was cut.
    cut = copy_label(record_.label_b, label_b) || cut;
    record_.truncated = cut ? 1 : 0;
    record_.start_us = now_us();
    t_current_ring = ring_;
    t_current_id = record_.span_id;
}

TimingSpan::~TimingSpan() { trace_close_timing_span(this); }

void trace_close_timing_span(TimingSpan* span) {
    span->record_.elapsed_us = now_us() - span->record_.start_us;
    t_current_ring = span->saved_ring_;
    t_current_id = span->saved_id_;
    // The record is complete before the lock: only the slot and the count
    // are taken under it.
    const TimingSpanRecord copy = span->record_;
    TimingSpanRing* ring = span->ring_;
    std::lock_guard<std::mutex> g(ring->lock);
    const u64 n = ring->written++;
    // When full, the ring overwrites its oldest entry: n = 256 lands in slot 0 with ordinal 257.
    TimingSpanRingEntry& e = ring->entries[n % TIMING_SPAN_RING_SIZE];
    e.ordinal = n + 1;
    e.record = copy;
}

u64 trace_current_timing_span(TimingSpanRing* ring) {
    TimingSpanRing* r = ring ? ring : &trace_timing_span_ring();
    return t_current_ring == r ? t_current_id : 0;
}
