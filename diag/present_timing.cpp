/*
 * Stamps frame stages into a ring whose slot is the sequence number modulo its size. The shared
 * count is the number of records begun, so the newest is count - 1, and later stamps go there.
 * Stamps made before the first record are dropped.
 */
#include "diag/present_timing.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace {
PresentTimingRecord s_ring[PRESENT_TIMING_RING];
std::atomic<u64> s_count;   // read by the presenting threads
char s_backend[16];
i32 s_mode;

u64 now_ns(void) {
    return (u64)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Stamps may come from the render or present thread while the emulation
// thread begins the next record: each field is stored whole.
void put(u64& field, u64 value) { std::atomic_ref<u64>(field).store(value, std::memory_order_relaxed); }
}  // namespace

void trace_present_frame_begin(void) {
    // A separate load and store, not an atomic increment, so only one thread may begin records.
    const u64 seq = s_count.load(std::memory_order_relaxed);
    PresentTimingRecord& r = s_ring[seq % PRESENT_TIMING_RING];
    for (u64& stage : r.stage) put(stage, 0);
    put(r.seq, seq);
    put(r.stage[PRESENT_INPUT], now_ns());
    // Stored last with release, so a thread that acquires the new count finds the record cleared
    // and numbered.
    s_count.store(seq + 1, std::memory_order_release);
}

void trace_mark_present_stage(int stage) {
    const u64 count = s_count.load(std::memory_order_acquire);
    if (stage < PRESENT_PACED || stage > PRESENT_SWAP_END || count == 0) return;
    put(s_ring[(count - 1) % PRESENT_TIMING_RING].stage[stage], now_ns());
}

void trace_present_restamp_begin(void) {
    const u64 count = s_count.load(std::memory_order_relaxed);
    if (count == 0) return;
    put(s_ring[(count - 1) % PRESENT_TIMING_RING].stage[PRESENT_INPUT], now_ns());
}

void trace_set_present_backend_name(const char* name) {
    if (!name) return;
    std::strncpy(s_backend, name, sizeof s_backend - 1);
    s_backend[sizeof s_backend - 1] = 0;
}

void trace_set_present_mode(i32 mode) { s_mode = mode; }

u64 trace_present_count(void) { return s_count.load(std::memory_order_acquire); }
// Check the returned seq: once 4,097 records are begun, asking for 0 yields record 4096.
PresentTimingRecord trace_present_get(u64 seq) { return s_ring[seq % PRESENT_TIMING_RING]; }
const char* trace_present_backend_name(void) { return s_backend; }
i32 trace_present_mode(void) { return s_mode; }
