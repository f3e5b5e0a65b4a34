// The render thread: runs committed records in order, polls a while when
// the ring runs dry, then sleeps until work, a timer deadline, a park
// request (a full sync takes the GL context) or a stop request. It owns the
// GL context except while parked, and keeps running records after a stop
// request until the ring is empty, so nothing committed is lost.
#include <chrono>

#include "render_gl/ring/gl_clock.h"
#include "render_gl/ring/gl_ring_internal.h"

namespace {
RingState& R = g_ring;
thread_local i32 t_is_render_thread = 0;

void wake_producer_if_waiting(void) {
    if (!R.producer_waiting.load()) return;
    std::lock_guard<std::mutex> hold(R.lock);
    R.producer_cv.notify_all();
}

// A passed deadline runs the timer, which names the next one; the callback
// may also bring the deadline forward itself. True when it ran.
bool run_timer_if_due(void) {
    const u64 deadline = R.timer_deadline_ns.load(std::memory_order_relaxed);
    if (!R.config.timer || deadline == 0) return false;
    const u64 now = gl_clock_now_ns();
    if (deadline > now) return false;
    R.timer_deadline_ns.store(0, std::memory_order_relaxed);
    const u64 next = R.config.timer(R.config.user, now);
    const u64 set = R.timer_deadline_ns.load(std::memory_order_relaxed);
    if (next != 0 && (set == 0 || next < set))
        R.timer_deadline_ns.store(next, std::memory_order_relaxed);
    R.render_busy_ns.fetch_add(gl_clock_now_ns() - now, std::memory_order_relaxed);
    return true;
}

// Runs (or skips) the record at position r and publishes the next position.
u64 run_record(u64 r) {
    const u8* at = R.buffer + (r & R.mask);
    const RenderRingRecord* header = reinterpret_cast<const RenderRingRecord*>(at);
    if (header->opcode != 0)
        R.config.execute(R.config.user, header, at + sizeof(RenderRingRecord));
    else if (header->sub < 0)   // a frame marker; fillers are skipped
        R.frames_consumed.fetch_add(1);
    r += header->size;
    R.read_pos.exchange(r);
    wake_producer_if_waiting();
    return r;
}

bool sleep_or_stop_requested(void) {
    return R.park_requested.load(std::memory_order_relaxed) || R.stop_requested.load(std::memory_order_relaxed);
}

// Polls the empty ring a while before sleeping, so the records of a frame
// need no wake-up; a park or stop request ends the polling at once, since
// only the sleep path answers it.
bool poll_for_work(u64 r) {
    for (u32 i = 0; i < k_ring_idle_polls; ++i) {
        if (R.write_pos.load(std::memory_order_acquire) != r) return true;
        if (sleep_or_stop_requested()) return false;
        ring_cpu_pause();
    }
    return false;
}

bool ring_empty(u64 r) { return R.write_pos.load() == r; }

// Sleeps on the worker condition until work, a request, or the deadline
// (a deadline counts only when there is a timer to run).
void sleep_until_needed(std::unique_lock<std::mutex>& hold, u64 r) {
    R.worker_sleeping = 1;
    while (ring_empty(r) && !R.stop_requested.load() && !R.park_requested.load()) {
        const u64 deadline = R.config.timer ? R.timer_deadline_ns.load(std::memory_order_relaxed) : 0;
        if (deadline == 0) {
            R.worker_cv.wait(hold);
            continue;
        }
        const u64 now = gl_clock_now_ns();
        if (deadline <= now) break;
        const u64 ms = (deadline - now + 999999) / 1000000;
        R.worker_cv.wait_for(hold, std::chrono::milliseconds(ms));
    }
    R.worker_sleeping = 0;
}

// Gives the context up and waits until the sync is released (or a stop);
// takes the context back unless stopping.
void park(std::unique_lock<std::mutex>& hold, bool* owns_context) {
    hold.unlock();
    R.config.context(R.config.user, 0);
    *owns_context = false;
    hold.lock();
    R.parked = 1;
    R.producer_cv.notify_all();
    R.worker_cv.wait(hold, [] { return !R.park_requested.load() || R.stop_requested.load(); });
    R.parked = 0;
    if (R.stop_requested.load()) return;
    hold.unlock();
    R.config.context(R.config.user, 1);
    *owns_context = true;
    hold.lock();
}

// The idle path once polling found nothing; true when the thread should end.
bool idle(u64 r, bool* owns_context) {
    const u64 t0 = gl_clock_now_ns();
    std::unique_lock<std::mutex> hold(R.lock);
    sleep_until_needed(hold, r);
    if (R.park_requested.load() && ring_empty(r)) park(hold, owns_context);
    const bool stop = R.stop_requested.load() && ring_empty(r);
    hold.unlock();
    R.render_idle_ns.fetch_add(gl_clock_now_ns() - t0, std::memory_order_relaxed);
    return stop;
}
}  // namespace

void ring_worker_main(void) {
    t_is_render_thread = 1;
    R.config.context(R.config.user, 1);
    bool owns_context = true;
    u64 r = R.read_pos.load();
    // Everything up to `known_end` is committed: write_pos is read again
    // only when the thread gets there, not for every record.
    u64 known_end = r;
    // Busy time of a run of records: one clock read per record, each
    // record's end being the next one's start.
    u64 busy_from = 0;
    for (;;) {
        if (run_timer_if_due()) busy_from = 0;
        if (r != known_end || (known_end = R.write_pos.load()) != r) {
            if (!busy_from) busy_from = gl_clock_now_ns();
            r = run_record(r);
            const u64 now = gl_clock_now_ns();
            R.render_busy_ns.fetch_add(now - busy_from, std::memory_order_relaxed);
            busy_from = now;
            continue;
        }
        busy_from = 0;
        if (poll_for_work(r)) continue;
        if (idle(r, &owns_context)) break;
    }
    if (owns_context) R.config.context(R.config.user, 0);
    t_is_render_thread = 0;
}

i32 gl_ring_is_render_thread(void) { return t_is_render_thread; }

void gl_ring_set_timer_deadline(u64 ns) {
    if (!t_is_render_thread || ns == 0) return;
    const u64 set = R.timer_deadline_ns.load(std::memory_order_relaxed);
    if (set == 0 || ns < set) R.timer_deadline_ns.store(ns, std::memory_order_relaxed);
}
