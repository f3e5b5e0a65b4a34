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

// Cache lines: what the producer writes for every record, what the render
// thread writes for every record, and the two positions each lie apart, so
// neither side's stores evict what the other reads on the hot path.
struct RingState {
    // Set by start before the thread exists; read by both threads.
    u8* buffer = nullptr;
    u64 ring_bytes = 0, mask = 0;
    RenderThreadConfig config{};
    std::thread* thread = nullptr;

    // Producer only.
    alignas(64) bool reserved = false;
    u64 reserve_start = 0;
    u32 reserve_size = 0;
    u64 pending_bytes = 0;
    u32 pending_records = 0;
    u32 next_seq = 0;
    u64 seen_read_pos = 0;   // read_pos as last loaded: room up to it is certain
    // Statistics with the producer as their one writer.
    RingCounter records{0}, bytes{0}, acquires{0}, releases{0}, oversize{0};
    RingCounter backpressure_waits{0}, ring_full_waits{0};
    RingCounter backpressure_ns{0}, ring_full_ns{0}, acquire_ns{0};
    RingCounter ring_high_water{0};

    alignas(64) std::atomic<u64> write_pos{0};
    alignas(64) std::atomic<u64> read_pos{0};
    // Statistics of the render thread, added atomically (any thread reads them).
    alignas(64) RingCounter render_busy_ns{0}, render_idle_ns{0};

    alignas(64) std::atomic<u64> frames_produced{0}, frames_consumed{0};
    std::atomic<u64> timer_deadline_ns{0};
    std::atomic<u64> stall_count{0};
    std::atomic<i32> max_frames{0};
    std::atomic<i32> active{0}, worker_sleeping{0}, producer_waiting{0};
    std::atomic<i32> park_requested{0}, stop_requested{0}, parked{0}, held{0};

    std::mutex lock;
    std::condition_variable worker_cv;     // producer to render thread
    std::condition_variable producer_cv;   // render thread to producer
};

extern RingState g_ring;

void ring_worker_main(void);   // the render thread's body

inline void ring_cpu_pause(void) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
