// The watchdog thread and its tick: sample, ring, verdict, gate, dump,
// heartbeat. The ring, the window and the gate belong to the watchdog
// thread; a fatal dump on another thread reads them racily (the ring
// field by field with relaxed loads, the gate through its published
// counters).
#include "app/freeze/freeze_watchdog.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "app/crash/crash.h"
#include "app/freeze/freeze_internal.h"
#include "diag/freeze_watch.h"
#include "platform/crash_signals.h"
#include "platform/host_clock.h"

namespace {

constexpr char DEFAULT_BACKEND[] = "psx-runtime";
constexpr size_t BACKEND_MAX = 31;

char s_backend[BACKEND_MAX + 1] = "psx-runtime";
std::atomic<bool> s_started{false};
// The thread runs for the whole process; only a test's reset ends it, by
// moving the generation on.
std::atomic<u32> s_generation{0};
std::atomic<bool> s_thread_alive{false};
std::atomic<bool> s_fatal_dump_taken{false};

HeartbeatSample s_ring[FREEZE_RING];
std::atomic<u32> s_head{0}, s_filled{0};
std::atomic<u32> s_wedge_kind{0};

FreezeGate s_gate;   // the watchdog thread's
std::atomic<u32> s_published_dumps{0}, s_published_failures{0}, s_published_suppressed{0};

template <typename T>
void put(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T>
T get(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

void ring_store(u32 index, const HeartbeatSample& s) {
    HeartbeatSample& e = s_ring[index % FREEZE_RING];
    put(e.frame, s.frame);
    put(e.cyc, s.cyc);
    put(e.exc_re, s.exc_re);
    put(e.dirty_insns, s.dirty_insns);
    put(e.cur_fn, s.cur_fn);
    put(e.store_pc, s.store_pc);
    put(e.i_stat, s.i_stat);
    put(e.sio_stat, s.sio_stat);
    put(e.sio_ctrl, s.sio_ctrl);
    put(e.in_exc, s.in_exc);
    put(e.mc_max, s.mc_max);
    put(e.wall, s.wall);
    put(e.tcp_ms, s.tcp_ms);
    put(e.t1_count, s.t1_count);
    put(e.t1_irq_fired, s.t1_irq_fired);
    put(e.gp0_words, s.gp0_words);
}

void publish_gate(void) {
    s_published_dumps.store(s_gate.auto_dumps, std::memory_order_relaxed);
    s_published_failures.store(s_gate.failed_dumps, std::memory_order_relaxed);
    s_published_suppressed.store(s_gate.suppressed, std::memory_order_relaxed);
}

// A spin stays in one place: every sample of the window shows the function
// and the last store of the newest. Two samples that only happen to meet
// in the same place, with the code elsewhere in between, are no spin.
bool in_one_place_throughout(u32 newest) {
    const HeartbeatSample& n = s_ring[newest % FREEZE_RING];
    for (u32 back = 1; back < FREEZE_WINDOW; ++back) {
        const HeartbeatSample& e = s_ring[(newest + FREEZE_RING - back) % FREEZE_RING];
        if (e.cur_fn != n.cur_fn || e.store_pc != n.store_pc) return false;
    }
    return true;
}

// Steps 3 to 6 of a tick for the sample just stored at index newest.
void judge(const FreezeSnapshot& snap, u32 newest) {
    if (crash_freeze_watch_paused()) {
        // A modal loop holds the guest on purpose: the window starts again.
        s_filled.store(0, std::memory_order_relaxed);
        s_wedge_kind.store(FREEZE_HEALTHY, std::memory_order_relaxed);
        return;
    }
    const u32 before = s_filled.load(std::memory_order_relaxed);
    if (before < FREEZE_RING) s_filled.store(before + 1, std::memory_order_relaxed);
    u32 verdict = before >= FREEZE_WINDOW
                      ? freeze_classify(s_ring[newest], s_ring[(newest + FREEZE_RING - FREEZE_WINDOW) % FREEZE_RING])
                      : FREEZE_HEALTHY;
    if (verdict == FREEZE_SPIN && !in_one_place_throughout(newest)) verdict = FREEZE_HEALTHY;
    // A run that already ended in a fatal event has its dump.
    if (crash_fatal_reason()) return;
    const u32 due = freeze_gate_event(&s_gate, verdict);
    if (due) {
        s_wedge_kind.store(due, std::memory_order_relaxed);
        freeze_gate_after_dump(&s_gate, freeze_write_dump(snap, due));
    }
    publish_gate();
}

void* watchdog_thread(void* generation) {
    platform_thread_fault_stack();
    pthread_setname_np(pthread_self(), "freeze-watch");
    static FreezeSnapshot snap;
    for (;;) {
        clock_sleep_ms(FREEZE_TICK_MS);
        if (s_generation.load() != (u32)(uintptr_t)generation) break;
        freeze_take_snapshot(&snap);
        freeze_tick(snap);
    }
    s_thread_alive.store(false);
    return nullptr;
}

}  // namespace

void freeze_tick(const FreezeSnapshot& snap) {
    const u32 newest = s_head.load(std::memory_order_relaxed);
    ring_store(newest, snap.s);
    s_head.store((newest + 1) % FREEZE_RING, std::memory_order_relaxed);
    judge(snap, newest);
    freeze_write_heartbeat(snap, s_gate, false);
}

FreezeRingView freeze_ring_view(void) {
    const u32 head = s_head.load(std::memory_order_relaxed);
    const u32 count = s_filled.load(std::memory_order_relaxed);
    // The filled entries end just before head (after a pause the ring
    // holds older entries that are no longer part of the window).
    return FreezeRingView{(head + FREEZE_RING - count) % FREEZE_RING, count};
}

HeartbeatSample freeze_ring_entry(u32 index) {
    HeartbeatSample& e = s_ring[index % FREEZE_RING];
    HeartbeatSample s;
    s.frame = get(e.frame);
    s.cyc = get(e.cyc);
    s.exc_re = get(e.exc_re);
    s.dirty_insns = get(e.dirty_insns);
    s.cur_fn = get(e.cur_fn);
    s.store_pc = get(e.store_pc);
    s.i_stat = get(e.i_stat);
    s.sio_stat = get(e.sio_stat);
    s.sio_ctrl = get(e.sio_ctrl);
    s.in_exc = get(e.in_exc);
    s.mc_max = get(e.mc_max);
    s.wall = get(e.wall);
    s.tcp_ms = get(e.tcp_ms);
    s.t1_count = get(e.t1_count);
    s.t1_irq_fired = get(e.t1_irq_fired);
    s.gp0_words = get(e.gp0_words);
    return s;
}

FreezeGate freeze_gate_state(void) { return s_gate; }
u32 freeze_wedge_kind(void) { return s_wedge_kind.load(std::memory_order_relaxed); }
const char* freeze_backend_name(void) { return s_backend; }
bool freeze_watchdog_running(void) { return s_started.load(std::memory_order_acquire); }

void freeze_watchdog_reset(void) {
    s_generation.fetch_add(1);
    for (int waited = 0; s_thread_alive.load() && waited < 1000; ++waited) clock_sleep_ms(1);
    s_started.store(false);
    std::strcpy(s_backend, DEFAULT_BACKEND);
    for (HeartbeatSample& e : s_ring) e = HeartbeatSample{};
    s_head = 0;
    s_filled = 0;
    s_wedge_kind = 0;
    s_gate = FreezeGate{};
    publish_gate();
    s_fatal_dump_taken = false;
    freeze_files_reset();
    freeze_stack_forget_emulation_thread();
    hot_pairs_reset();
}

void crash_start_freeze_watchdog(const char* name) {
    if (s_started.load()) return;
    if (name && name[0]) {
        std::strncpy(s_backend, name, BACKEND_MAX);
        s_backend[BACKEND_MAX] = 0;
    }
    freeze_stack_record_emulation_thread();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    s_thread_alive.store(true);
    void* generation = (void*)(uintptr_t)s_generation.load();
    const bool created = pthread_create(&thread, &attr, watchdog_thread, generation) == 0;
    pthread_attr_destroy(&attr);
    if (created) s_started.store(true, std::memory_order_release);
    else s_thread_alive.store(false);
}

void crash_write_fatal_freeze_dump(const char*) {
    if (s_fatal_dump_taken.exchange(true)) return;
    static FreezeSnapshot snap;
    freeze_take_snapshot(&snap);
    s_wedge_kind.store(FREEZE_FATAL, std::memory_order_relaxed);
    freeze_write_dump(snap, FREEZE_FATAL);
    // The process is about to end, maybe before the next tick: the
    // heartbeat shows the fatal reason now.
    if (freeze_watchdog_running()) {
        FreezeGate gate = {};
        gate.auto_dumps = s_published_dumps.load(std::memory_order_relaxed);
        gate.failed_dumps = s_published_failures.load(std::memory_order_relaxed);
        gate.suppressed = s_published_suppressed.load(std::memory_order_relaxed);
        freeze_write_heartbeat(snap, gate, true);
    }
}
