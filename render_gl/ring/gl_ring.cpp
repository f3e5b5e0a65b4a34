// The producer side of the command ring: start and stop, reservation and
// commit, frame markers with the frames-in-flight throttle, drain and the
// park/sync handshake. Emulation thread only, except the statistics.
#include <cstdlib>
#include <cstring>
#include <new>

#include "render_gl/ring/gl_clock.h"
#include "render_gl/ring/gl_ring_internal.h"

// Carries records from the emulation thread to the render thread through one byte buffer. An
// operation reserves space, fills the payload in place and commits; the commit moves write_pos,
// and the render thread answers by moving read_pos. Both positions count bytes since start without
// wrapping and are masked only to index the buffer, so their difference is the fill. Everything
// that must wait, for room, for finished frames, for a drain or for parking, goes through one
// routine that wakes the render thread first. A sync is a drain followed by a park, after which
// the GL context belongs to the caller until release or stop.
RingState g_ring;

namespace {
RingState& R = g_ring;

void clear_counter(RingCounter& c) { c.store(0, std::memory_order_relaxed); }

// Runs only in start, before the thread exists, so plain stores suffice. Buffer, size and config
// are set by start afterwards.
void clear_state(void) {
    R.reserved = false;
    R.reserve_start = 0;
    R.reserve_size = 0;
    R.pending_bytes = 0;
    R.pending_records = 0;
    R.next_seq = 0;
    R.write_pos = 0;
    R.read_pos = 0;
    R.frames_produced = 0;
    R.frames_consumed = 0;
    R.timer_deadline_ns = 0;
    R.stall_count = 0;
    R.active = 0;
    R.worker_sleeping = 0;
    R.producer_waiting = 0;
    R.park_requested = 0;
    R.stop_requested = 0;
    R.parked = 0;
    R.held = 0;
    R.seen_read_pos = 0;
    for (RingCounter* c : {&R.records, &R.bytes, &R.acquires, &R.releases, &R.oversize,
                           &R.backpressure_waits, &R.ring_full_waits, &R.backpressure_ns,
                           &R.ring_full_ns, &R.acquire_ns, &R.ring_high_water,
                           &R.render_busy_ns, &R.render_idle_ns})
        clear_counter(*c);
}

// `end` may lie beyond write_pos, for a record not yet published, so the result can exceed
// ring_bytes. Also refreshes seen_read_pos, which spares later reservations the shared load.
u64 ring_used(u64 end) {
    R.seen_read_pos = R.read_pos.load();
    return end - R.seen_read_pos;
}

// Wakes the render thread if it sleeps; without a sleeper there is nothing
// to do (it polls or runs).
void wake_worker(void) {
    if (!R.worker_sleeping.load()) return;
    // The render thread holds this lock from raising worker_sleeping until it waits, so the
    // notification cannot fall between its last check and its sleep.
    std::lock_guard<std::mutex> hold(R.lock);
    R.worker_cv.notify_all();
}

// Hands everything pending to the render thread and waits until `done`
// holds; the render thread wakes us after each record while we wait.
template <class Done>
void wait_for_worker(Done done) {
    R.pending_bytes = 0;
    R.pending_records = 0;
    // Must come before the lock below is taken: wake_worker locks the same non-recursive mutex.
    wake_worker();
    std::unique_lock<std::mutex> hold(R.lock);
    R.producer_waiting = 1;
    R.producer_cv.wait(hold, done);
    R.producer_waiting = 0;
}

// Ends only if `end` is at most ring_bytes past write_pos, since the render thread cannot read
// beyond what is published.
void wait_for_room(u64 end) {
    if (ring_used(end) <= R.ring_bytes) return;
    wait_for_worker([end] { return ring_used(end) <= R.ring_bytes; });
}

s64 frames_ahead(void) {
    return (s64)(R.frames_produced.load() - R.frames_consumed.load());
}

void write_header(u64 offset, u32 size, s16 opcode, s16 sub, u32 payload_bytes, u32 seq) {
    const RenderRingRecord h = {size, opcode, sub, payload_bytes, seq};
    std::memcpy(R.buffer + offset, &h, sizeof h);
}

bool config_usable(const RenderThreadConfig* c) {
    if (!c || !c->execute || !c->context) return false;
    return c->ring_bytes >= k_ring_min_bytes && (c->ring_bytes & (c->ring_bytes - 1)) == 0;
}
}  // namespace

i32 gl_ring_start(const RenderThreadConfig* config) {
    if (!config_usable(config) || R.active.load()) return 0;
    if (config->ring_bytes > (u64)SIZE_MAX) return 0;
    // aligned_alloc wants a size that is a multiple of the alignment; a power of two of at least 1
    // MiB is one. Record headers, at multiples of 16, are thereby aligned for reading in place.
    u8* buffer = static_cast<u8*>(std::aligned_alloc(64, (size_t)config->ring_bytes));
    if (!buffer) return 0;
    clear_state();
    R.buffer = buffer;
    R.ring_bytes = config->ring_bytes;
    R.mask = config->ring_bytes - 1;
    R.config = *config;
    R.max_frames = config->max_frames < 1 ? 1 : config->max_frames;

    // Let go before the thread exists, because its first act is to make the context current and a
    // context can be current on only one thread.
    R.config.context(R.config.user, 0);
    R.active = 1;
    try {
        R.thread = new std::thread(ring_worker_main);
    } catch (...) {   // no thread (or no memory for its handle)
        R.thread = nullptr;
        R.active = 0;
        R.config.context(R.config.user, 1);
        std::free(R.buffer);
        R.buffer = nullptr;
        return 0;
    }
    return 1;
}

void gl_ring_stop(void) {
    if (!R.active.load()) return;
    const bool was_held = R.held.load() != 0;
    if (!was_held) gl_ring_drain();
    {
        // Both flags change under the lock because the render thread tests them under it before
        // waiting. A parked thread leaves its wait on either change and, seeing the stop, does not
        // take the context back.
        std::lock_guard<std::mutex> hold(R.lock);
        R.park_requested = 0;
        R.stop_requested = 1;
        R.worker_cv.notify_all();
    }
    // The join comes before the context is taken and the buffer freed: the thread uses both until
    // it ends.
    R.thread->join();
    delete R.thread;
    R.thread = nullptr;
    R.active = 0;
    R.held = 0;
    // With a held sync the caller owns the context already.
    if (!was_held) R.config.context(R.config.user, 1);
    std::free(R.buffer);
    R.buffer = nullptr;
    R.reserved = false;
}

void* gl_ring_reserve(s16 opcode, s16 sub, u32 payload_bytes) {
    if (opcode == 0 || !R.active.load() || R.reserved) return nullptr;
    // Adding 31 covers the 16-byte header and the rounding: a payload of 4 gives 32, 16 gives 32,
    // 17 gives 48. The sum is 64-bit so a payload near 4 GiB cannot wrap to a small size.
    const u64 size = ((u64)payload_bytes + 31) & ~(u64)15;
    // A filler is always shorter than the record it precedes, so with this limit the two together
    // fit in an empty ring and the wait for room can end.
    if (size > R.ring_bytes / 2) {
        ring_count(R.oversize, 1);
        return nullptr;
    }
    const u64 wp = R.write_pos.load(std::memory_order_relaxed);
    const u64 offset = wp & R.mask;
    // In a 1 MiB ring at offset 1048560, a 32-byte record gets a 16-byte filler and starts at
    // offset 0.
    const u64 filler = offset + size > R.ring_bytes ? R.ring_bytes - offset : 0;
    const u64 start = wp + filler;
    const u64 end = start + size;
    // The render thread only moves read_pos forward: room by the last value
    // seen is room now, and the shared line is read only when that is short.
    if (end - R.seen_read_pos > R.ring_bytes && ring_used(end) > R.ring_bytes) {
        const u64 t0 = gl_clock_now_ns();
        ring_count(R.ring_full_waits, 1);
        wait_for_room(end);
        ring_count(R.ring_full_ns, gl_clock_now_ns() - t0);
        R.stall_count.fetch_add(1);
    }
    // Written only once there is room, as the bytes may still hold unread records. It stays
    // invisible until the commit, and takes no sequence number.
    if (filler) write_header(offset, (u32)filler, 0, 0, 0, 0);
    const u64 at = start & R.mask;
    write_header(at, (u32)size, opcode, sub, payload_bytes, R.next_seq++);
    R.reserved = true;
    R.reserve_start = start;
    R.reserve_size = (u32)size;
    return R.buffer + at + sizeof(RenderRingRecord);
}

void gl_ring_commit(void) {
    if (!R.reserved) return;
    R.reserved = false;
    const u64 end = R.reserve_start + R.reserve_size;
    // Publishes a filler and its record in one step, since `end` lies past both.
    R.write_pos.exchange(end);
    ring_count(R.records, 1);
    ring_count(R.bytes, R.reserve_size);
    // A stale read_pos only overstates the fill, so the shared line is read
    // only when the mark might move.
    const u64 high = R.ring_high_water.load(std::memory_order_relaxed);
    if (end - R.seen_read_pos > high) {
        const u64 used = ring_used(end);
        if (used > high) R.ring_high_water.store(used, std::memory_order_relaxed);
    }
    R.pending_bytes += R.reserve_size;
    R.pending_records += 1;
    // With 32-byte records the count triggers first, at 8 KiB. Smaller remainders are handed over
    // by the next frame marker or wait.
    if (R.pending_bytes >= gl_ring_wake_bytes || R.pending_records >= k_ring_wake_records) {
        R.pending_bytes = 0;
        R.pending_records = 0;
        wake_worker();
    }
}

void gl_ring_mark_frame(void) {
    if (!R.active.load()) return;
    R.frames_produced.fetch_add(1);
    if (R.held.load()) {   // the render thread is parked: nothing to throttle
        // Keeps the difference of the two counts unchanged, as no marker is written that could
        // raise it later.
        R.frames_consumed.fetch_add(1);
        return;
    }
    const u64 wp = R.write_pos.load(std::memory_order_relaxed);
    // A marker needs no filler: positions are multiples of 16, so 16 bytes always fit before the
    // buffer's end. No reservation may be open here, as the marker goes to write_pos, where the
    // reserved record would begin.
    wait_for_room(wp + sizeof(RenderRingRecord));
    write_header(wp & R.mask, sizeof(RenderRingRecord), 0, k_ring_marker_sub, 0, R.next_seq++);
    R.write_pos.exchange(wp + sizeof(RenderRingRecord));
    R.pending_bytes = 0;
    R.pending_records = 0;
    wake_worker();

    const s64 max_frames = R.max_frames.load(std::memory_order_relaxed);
    // With a maximum of 1, a second unexecuted frame makes the producer wait until one marker has
    // been run.
    if (frames_ahead() > max_frames) {
        const u64 t0 = gl_clock_now_ns();
        ring_count(R.backpressure_waits, 1);
        if (frames_ahead() > max_frames) wait_for_worker([max_frames] { return frames_ahead() <= max_frames; });
        ring_count(R.backpressure_ns, gl_clock_now_ns() - t0);
        R.stall_count.fetch_add(1);
    }
}

void gl_ring_drain(void) {
    if (!R.active.load() || R.held.load()) return;
    // Only this thread commits, so the target cannot move during the wait and read_pos stops
    // exactly on it.
    const u64 target = R.write_pos.load(std::memory_order_relaxed);
    if (R.read_pos.load() == target) return;
    wait_for_worker([target] { return R.read_pos.load() == target; });
}

void gl_ring_sync(const char* reason) {
    (void)reason;
    if (!R.active.load() || R.held.load()) return;
    const u64 t0 = gl_clock_now_ns();
    // Comes first because the render thread parks only on an empty ring.
    gl_ring_drain();
    {
        std::lock_guard<std::mutex> hold(R.lock);
        R.park_requested = 1;
        R.worker_cv.notify_all();
    }
    // `parked` may still be 1 from the previous sync if the thread has not woken since the
    // release. It then still lacks the context, and the renewed request keeps it waiting, so going
    // on is right.
    if (!R.parked.load()) wait_for_worker([] { return R.parked.load() == 1; });
    R.config.context(R.config.user, 1);
    R.held = 1;
    ring_count(R.acquires, 1);
    ring_count(R.acquire_ns, gl_clock_now_ns() - t0);
}

void gl_ring_release_sync(void) {
    if (!R.active.load() || !R.held.load()) return;
    // Must precede the cleared request, which lets the render thread make the context current at
    // once.
    R.config.context(R.config.user, 0);
    {
        std::lock_guard<std::mutex> hold(R.lock);
        R.park_requested = 0;
        R.worker_cv.notify_all();
    }
    R.held = 0;
    ring_count(R.releases, 1);
}

s64 gl_ring_frames_queued(void) {
    // Five frames produced and three consumed give 1; equal counts give -1, returned as 0.
    const s64 queued = frames_ahead() - 1;
    return queued < 0 ? 0 : queued;
}

i32 gl_ring_is_active(void) { return R.active.load(); }
i32 gl_ring_is_sync_held(void) { return R.held.load(); }
u64 gl_ring_get_idle_ns(void) { return R.render_idle_ns.load(std::memory_order_relaxed); }
u64 gl_ring_get_stall_count(void) { return R.stall_count.load(std::memory_order_relaxed); }

void gl_ring_get_stats(RenderThreadStats* out) {
    if (!out) return;
    const RingState& s = R;
    auto get = [](const RingCounter& c) { return c.load(std::memory_order_relaxed); };
    // Counted at commit, so markers and fillers are left out, while bytes include headers and
    // padding. Each value is loaded separately; while the threads run, the set is no exact
    // snapshot.
    out->records = get(s.records);
    out->bytes = get(s.bytes);
    out->frames_produced = R.frames_produced.load(std::memory_order_relaxed);
    out->frames_consumed = R.frames_consumed.load(std::memory_order_relaxed);
    out->acquires = get(s.acquires);
    out->releases = get(s.releases);
    out->oversize = get(s.oversize);
    out->backpressure_waits = get(s.backpressure_waits);
    out->ring_full_waits = get(s.ring_full_waits);
    out->backpressure_ns = get(s.backpressure_ns);
    out->ring_full_ns = get(s.ring_full_ns);
    out->acquire_ns = get(s.acquire_ns);
    out->render_busy_ns = get(s.render_busy_ns);
    out->render_idle_ns = get(s.render_idle_ns);
    out->ring_high_water = get(s.ring_high_water);
    out->max_frames = R.max_frames.load(std::memory_order_relaxed);
    out->active = R.active.load(std::memory_order_relaxed);
    out->held = R.held.load(std::memory_order_relaxed);
}
