// The OpenGL renderer's render-thread mode as the host sees it: whether it
// is on, and the statistics of its command ring.
#pragma once
#include "platform/types.h"

// A snapshot of the ring's counters; times in nanoseconds.
struct RenderThreadStats {
    u64 records, bytes;
    u64 frames_produced, frames_consumed;
    u64 acquires, releases;
    u64 oversize;
    u64 backpressure_waits, ring_full_waits;
    u64 backpressure_ns;   // the emulation thread waiting for frames in flight
    u64 ring_full_ns;      // ... and for ring space
    u64 acquire_ns;        // full syncs
    u64 render_busy_ns, render_idle_ns;
    u64 ring_high_water;
    i32 max_frames;
    i32 active;
    i32 held;
};

bool gl_is_render_thread_mode(void);
void gl_ring_get_stats(RenderThreadStats* out);   // null: nothing
