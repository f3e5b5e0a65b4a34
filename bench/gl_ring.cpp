// The render thread's command ring. Records: reserve, fill and commit of a
// 28-byte record (seven words, a flat triangle's size) in a 1 MiB ring
// while the render thread consumes them with an empty executor; aim: at
// least 10 million records a second. Reference in the same run: writing
// the same records into a plain buffer on one thread. Sync: an idle full
// sync and its release (park the sleeping render thread, take the context,
// hand it back) with a context callback that does nothing; aim: a median
// round trip under 100 microseconds. Reference: a condition-variable
// ping-pong between two threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_ratio.h"
#include "render_gl/ring/gl_ring.h"

namespace {
constexpr u32 BATCH = 200000;   // records per timed run

void execute_nothing(u64, const RenderRingRecord*, const u8*) {}
i32 context_nothing(u64, i32) { return 1; }

void start_ring(void) {
    const RenderThreadConfig c = {k_ring_min_bytes, 2, execute_nothing, context_nothing, 0, nullptr};
    gl_ring_start(&c);
}

void fill_record(u32* p, u32 i) {
    for (u32 k = 0; k < 7; ++k) p[k] = i + k;
}

double ring_batch(void) {
    const double t0 = bench_wall_seconds();
    for (u32 i = 0; i < BATCH; ++i) {
        u32* p = static_cast<u32*>(gl_ring_reserve(9, 0, 28));
        fill_record(p, i);
        gl_ring_commit();
    }
    gl_ring_drain();
    return bench_wall_seconds() - t0;
}

double plain_batch(std::vector<u8>& buffer) {
    const double t0 = bench_wall_seconds();
    for (u32 i = 0; i < BATCH; ++i) {
        u8* at = buffer.data() + (size_t)i * 48;
        const RenderRingRecord h = {48, 9, 0, 28, i};
        std::memcpy(at, &h, sizeof h);
        fill_record(reinterpret_cast<u32*>(at + 16), i);
    }
    benchmark::DoNotOptimize(buffer.data());
    return bench_wall_seconds() - t0;
}

void BM_GlRingRecords(benchmark::State& state) {
    start_ring();
    std::vector<u8> buffer((size_t)BATCH * 48);
    BenchBest best;
    for (auto _ : state) {
        const double subject = ring_batch();
        best.note(subject, plain_batch(buffer));
    }
    gl_ring_stop();
    state.counters["ring_mrecords_per_s"] = BATCH / best.subject * 1e-6;
    state.counters["plain_mrecords_per_s"] = BATCH / best.reference * 1e-6;
    state.counters["ratio"] = best.ratio();
}

// One round trip each way through a condition variable.
struct PingPong {
    std::mutex lock;
    std::condition_variable cv;
    int turn = 0;   // 1: the partner's move, 0: ours; -1 ends
    std::thread partner{[this] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            cv.wait(hold, [this] { return turn != 0; });
            if (turn < 0) return;
            turn = 0;
            cv.notify_all();
        }
    }};
    double round_trip(void) {
        const double t0 = bench_wall_seconds();
        std::unique_lock<std::mutex> hold(lock);
        turn = 1;
        cv.notify_all();
        cv.wait(hold, [this] { return turn == 0; });
        return bench_wall_seconds() - t0;
    }
    ~PingPong() {
        {
            std::lock_guard<std::mutex> hold(lock);
            turn = -1;
        }
        cv.notify_all();
        partner.join();
    }
};

double median(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_GlRingSyncRoundTrip(benchmark::State& state) {
    start_ring();
    PingPong reference;
    std::vector<double> syncs, pongs;
    for (auto _ : state) {
        // Idle: the render thread has run a record, taken the context back
        // after the last release, polled and gone to sleep.
        u32* p = static_cast<u32*>(gl_ring_reserve(9, 0, 28));
        fill_record(p, 0);
        gl_ring_commit();
        gl_ring_drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double t0 = bench_wall_seconds();
        gl_ring_sync("bench");
        gl_ring_release_sync();
        syncs.push_back(bench_wall_seconds() - t0);
        pongs.push_back(reference.round_trip());
    }
    gl_ring_stop();
    const double sync_median = median(syncs), pong_median = median(pongs);
    state.counters["sync_median_us"] = sync_median * 1e6;
    state.counters["pingpong_median_us"] = pong_median * 1e6;
    state.counters["ratio"] = sync_median / pong_median;
}
}  // namespace

BENCHMARK(BM_GlRingRecords)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GlRingSyncRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(400);
