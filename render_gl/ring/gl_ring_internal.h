// State shared by the ring's producer side and its render thread.
//
// Publication: the producer fills a record and then publishes `write_pos`;
// the render thread runs it and then publishes `read_pos`; both by
// sequentially consistent exchange. Each side sets its own "waiting" flag
// under the lock before it re-checks the other's position, and the other
// side reads the flag after publishing, so one of the two always sees the
// other's move and no wake-up is lost.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "render_gl/ring/gl_ring.h"

constexpr u32 k_ring_wake_records = 256;
constexpr u32 k_ring_idle_polls = 4096;   // polls of an empty ring before sleeping

// A counter with one writer that any thread may read.
using RingCounter = std::atomic<u64>;
inline void ring_count(RingCounter& c, u64 v) {
    c.store(c.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
}

struct RingStatCounters {
    RingCounter records, bytes, acquires, releases, oversize;
    RingCounter backpressure_waits, ring_full_waits;
    RingCounter backpressure_ns, ring_full_ns, acquire_ns;
    RingCounter ring_high_water;
    // Written by the render thread.
    RingCounter render_busy_ns, render_idle_ns;
};

struct RingState {
    // Set by start before the thread exists.
    u8* buffer = nullptr;
    u64 ring_bytes = 0, mask = 0;
    RenderThreadConfig config{};
    std::thread* thread = nullptr;

    // Producer only.
    bool reserved = false;
    u64 reserve_start = 0;
    u32 reserve_size = 0;
    u64 pending_bytes = 0;
    u32 pending_records = 0;
    u32 next_seq = 0;

    alignas(64) std::atomic<u64> write_pos{0};
    alignas(64) std::atomic<u64> read_pos{0};
    alignas(64) std::atomic<u64> frames_produced{0}, frames_consumed{0};
    std::atomic<u64> timer_deadline_ns{0};
    std::atomic<u64> stall_count{0};
    std::atomic<i32> max_frames{0};
    std::atomic<i32> active{0}, worker_sleeping{0}, producer_waiting{0};
    std::atomic<i32> park_requested{0}, stop_requested{0}, parked{0}, held{0};

    std::mutex lock;
    std::condition_variable worker_cv;     // producer to render thread
    std::condition_variable producer_cv;   // render thread to producer
    RingStatCounters stats;
};

extern RingState g_ring;

void ring_worker_main(void);   // the render thread's body

inline void ring_cpu_pause(void) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
