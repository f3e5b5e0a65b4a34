// Launch timing spans: scoped measurements of launch phases that may take
// noticeable time (mod commits, derived discs, plug-in activation, the
// native tier's bootstrap). Opening a span on the stack starts the clock;
// leaving the scope, on every path, appends one fixed-size record to a
// process-wide ring of the newest 256 records. Spans nest per thread, so
// every record names its parent. Nothing reads the ring back to decide
// anything: it is kept for inspection.
#pragma once
#include "platform/types.h"

#include <mutex>

enum TimingSpanKind : u32 {
    SPAN_PROVIDER_COMMIT = 0,
    SPAN_RUNTIME_COMMIT = 1,
    SPAN_COMMIT = 2,
    SPAN_DISC_HASH = 3,
    SPAN_PREPARE_RESOURCES = 4,
    SPAN_MEDIA_PROVIDER = 5,
    SPAN_RESOLVE = 6,
    SPAN_OVERLAY_VERIFY = 7,
    SPAN_DERIVED_DISC = 8,
    SPAN_SAVE_STATE = 9,
    SPAN_BUILD_DISC_INDEX = 10,
    SPAN_OVERLAY_WORKER = 11,
    SPAN_OVERLAY_JOIN = 12,
    SPAN_PLUGIN_ACTIVATION = 13,
    SPAN_PLUGIN_CALLBACK = 14,
    SPAN_PROVIDER_NETPLAY_COMMIT = 15,
};
// "provider_commit" ... "provider_netplay_commit"; "unknown" outside 0..15.
const char* trace_timing_span_kind_name(u32 kind);

constexpr int TIMING_SPAN_LABEL = 64;   // 63 characters and the terminator
constexpr u32 TIMING_SPAN_RING_SIZE = 256;

struct TimingSpanRecord {
    u64 span_id;      // from the ring's id counter at open; the first is 1
    u64 parent_id;    // the span current on this thread at open (same ring), else 0
    s64 start_us;     // monotonic clock at open
    s64 elapsed_us;   // open to close
    u32 kind;         // TimingSpanKind
    u32 completed;    // 1 when the owner marked success
    u32 truncated;    // 1 when a label was cut
    char label_a[TIMING_SPAN_LABEL];
    char label_b[TIMING_SPAN_LABEL];
};

struct TimingSpanRingEntry {
    u64 ordinal;      // records written when this one was added, counting from 1
    TimingSpanRecord record;
};

struct TimingSpanRing {
    std::mutex lock;
    TimingSpanRingEntry entries[TIMING_SPAN_RING_SIZE];   // record n at n % 256
    u64 next_id;
    u64 written;
};

// The process-wide ring.
TimingSpanRing& trace_timing_span_ring();

// The scoped span. Not copyable; close happens in the destructor.
class TimingSpan {
  public:
    // `ring` null: the process-wide ring. Labels may be null.
    explicit TimingSpan(u32 kind, const char* label_a = nullptr, const char* label_b = nullptr,
                        TimingSpanRing* ring = nullptr);
    ~TimingSpan();
    TimingSpan(const TimingSpan&) = delete;
    TimingSpan& operator=(const TimingSpan&) = delete;

    // The owner's success path sets this before leaving the scope.
    void mark_completed() { record_.completed = 1; }
    u64 id() const { return record_.span_id; }

  private:
    friend void trace_close_timing_span(TimingSpan* span);
    TimingSpanRing* ring_;
    TimingSpanRecord record_;
    TimingSpanRing* saved_ring_;
    u64 saved_id_;
};

// Closes the span (its destructor calls this): elapsed time, the thread's
// previous span current again, the record appended.
void trace_close_timing_span(TimingSpan* span);

// The span current on this thread in `ring` (null: the process-wide one), 0 when none.
u64 trace_current_timing_span(TimingSpanRing* ring = nullptr);
