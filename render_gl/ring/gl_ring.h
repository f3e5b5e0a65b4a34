// The render thread's command ring. In render-thread mode the emulation
// thread (the only producer) records each renderer operation into a byte
// ring, and one render thread, which owns the GL context, runs the records
// in order through an executor callback. The ring knows nothing of OpenGL:
// the context moves between the threads only through the starter's context
// callback. Times are nanoseconds of gl_clock_now_ns.
//
// Every record is a 16-byte header and its payload, rounded up to 16 bytes;
// the ring is a power of two, so a header never straddles its end, and a
// record that would is preceded by a filler up to the end of the buffer.
#pragma once
#include "platform/types.h"
#include "render_gl/gl_render_thread.h"   // RenderThreadStats, gl_ring_get_stats

struct RenderRingRecord {
    u32 size;            // header and payload, rounded up to a multiple of 16
    s16 opcode;          // 0: frame marker or wrap filler; 1..41: operations
    s16 sub;             // draw tags on primitives; -32768 on a frame marker
    u32 payload_bytes;   // as the producer asked, before rounding
    u32 seq;             // the producer's record counter (wraps)
};
static_assert(sizeof(RenderRingRecord) == 16, "records are 16-byte aligned");

constexpr s16 k_ring_marker_sub = -32768;
constexpr u64 k_ring_min_bytes = 1u << 20;
// A sleeping render thread is woken once this much is pending (or 256 records).
constexpr u32 gl_ring_wake_bytes = 0x20000;

struct RenderThreadConfig {
    u64 ring_bytes;   // a power of two, at least 1 MiB
    i32 max_frames;   // whole frames the producer may run ahead; below 1 means 1
    // Runs one record on the render thread; the payload lies 16 bytes after
    // the header, in place.
    void (*execute)(u64 user, const RenderRingRecord* header, const u8* payload);
    // acquire 1 makes the GL context current on the calling thread, 0 lets
    // it go; the result is not used.
    i32 (*context)(u64 user, i32 acquire);
    u64 user;   // handed to every callback
    // Optional, on the render thread once its deadline has passed: returns
    // the next deadline, 0 for none.
    u64 (*timer)(u64 user, u64 now_ns);
};

// Emulation thread, holding the GL context: hands it to a new render
// thread. 1 on success; 0 (nothing kept, the caller keeps the context) for
// a null or incomplete config, a bad size, a ring already running, or no
// memory or thread.
i32 gl_ring_start(const RenderThreadConfig* config);
// Runs what is left, ends the thread, and gives the context back to the caller.
void gl_ring_stop(void);

// The payload of a new record to fill before gl_ring_commit, or null (the
// operation is lost) for opcode 0, a stopped ring, an open reservation, or
// a record larger than half the ring (counted in `oversize`). Waits for
// room when the ring is full.
void* gl_ring_reserve(s16 opcode, s16 sub, u32 payload_bytes);
void gl_ring_commit(void);   // publishes the open reservation, if any
// End of the producer's frame: a frame marker, then a wait while more than
// max_frames frames are unexecuted. While a sync is held it only counts.
void gl_ring_mark_frame(void);
void gl_ring_drain(void);   // returns once all records committed so far have run

// The full sync's ring part: drains, parks the render thread and makes the
// GL context current on the caller; held until gl_ring_release_sync. Not
// nested. `reason` names the caller for diagnostics; null is accepted.
void gl_ring_sync(const char* reason);
void gl_ring_release_sync(void);   // hands the context back; nothing when not held

s64 gl_ring_frames_queued(void);   // frames recorded, not run, besides the open one
i32 gl_ring_is_active(void);   // started and not stopped
i32 gl_ring_is_render_thread(void);
i32 gl_ring_is_sync_held(void);
u64 gl_ring_get_idle_ns(void);       // the render thread's time asleep or parked
u64 gl_ring_get_stall_count(void);   // producer waits for room or frames
// Render thread only, ns != 0: brings the timer's deadline forward to ns
// (a later deadline never replaces an earlier one).
void gl_ring_set_timer_deadline(u64 ns);
