// Render-cost timing. Render thread, except the switch and the counters'
// readers; the counters are added atomically because the emulation thread
// reads them.
#include "present/dynres/dynres_cost_timing.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>

#include "gpu/renderer/present_port.h"
#include "platform/env.h"
#include "present/dynres/dynres.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/ring/gl_ring.h"

namespace {
// Measures what a frame costs the render thread, leaving out idle, swap and paused time, and adds
// the result to shared counters. The record call opens a frame, pause and resume cut it into
// segments, each with its own GPU query when timer queries are in use, and the end call works out
// the CPU time. With queries, that CPU time waits in a ring until the GPU results are ready, and
// then both are counted together. An interrupted frame adds only to its own counter.
constexpr i32 k_frames = 8;     // frames whose GPU results may be outstanding
constexpr i32 k_segments = 4;   // query segments of one frame

std::atomic<i32> s_cost_timing{0};
std::atomic<u64> s_frames{0}, s_cost_ns{0}, s_cpu_ns{0}, s_gpu_ns{0}, s_gpu_frames{0}, s_interrupted{0};
std::atomic<u64> s_swap_ns_total{0};
double s_swap_avg = 0.0;
double s_real_cpu_s = 0.0;

i32 s_gpu_timer = -1;   // -1 undecided, 0 none, 1 timer queries
GLuint s_queries[k_frames * k_segments] = {};

struct Outstanding {
    i32 segments;
    u64 cpu_ns;
};
Outstanding s_outstanding[k_frames] = {};
// Both positions only grow between resets and pick a slot by modulo; equal positions mean nothing
// is outstanding.
u64 s_read_pos = 0, s_write_pos = 0;

struct Frame {
    bool begun, interrupted, gpu, query_open, paused;
    i32 segments;
    u64 start_ns, idle0, swap0, excluded_ns, pause_ns, pause_swap;
} s_frame = {};

u64 perf_ns() {
    // Goes through double because the product would overflow u64: at 10 MHz, after about 1845
    // seconds of ticks.
    return (u64)((double)SDL_GetPerformanceCounter() * 1e9 / (double)SDL_GetPerformanceFrequency());
}

// An average of 0 counts as unset, so the first sample is taken whole; later, 10 followed by 20
// gives 11.
void average(double* avg, double sample) { *avg = *avg > 0.0 ? 0.1 * sample + 0.9 * *avg : sample; }

void decide_gpu_timer() {
    const std::string env = env_get_or("PSX_DYNRES_GPU_TIMER", "");
    if (!gl.GenQueries || !gl.BeginQuery || !gl.EndQuery || !gl.GetQueryObjectui64v || env.rfind("0", 0) == 0) {
        s_gpu_timer = 0;
        return;
    }
    s_gpu_timer = 1;
    gl.GenQueries(k_frames * k_segments, s_queries);
}

// Position 9, segment 2 uses slot 1 of 8, so index 1 x 4 + 2 = 6.
GLuint query(u64 position, i32 segment) { return s_queries[(position % k_frames) * k_segments + segment]; }

void begin_segment() {
    if (s_frame.gpu) {
        gl.BeginQuery(GL_TIME_ELAPSED, query(s_write_pos, s_frame.segments));
        s_frame.query_open = true;
    }
    // Counted without a query too, so the segment limit in resume holds for CPU-only frames.
    ++s_frame.segments;
}

void end_segment() {
    if (s_frame.query_open) gl.EndQuery(GL_TIME_ELAPSED);
    s_frame.query_open = false;
}

void measured(u64 cpu_ns, u64 gpu_ns, bool has_gpu) {
    s_cpu_ns.fetch_add(cpu_ns);
    if (has_gpu) {
        s_gpu_ns.fetch_add(gpu_ns);
        s_gpu_frames.fetch_add(1);
    }
    // CPU and GPU work overlap, so the slower one sets the cost: 3 ms and 5 ms cost 5 ms. Without
    // a GPU time the CPU time stands.
    s_cost_ns.fetch_add(std::max(cpu_ns, gpu_ns));
    s_frames.fetch_add(1);
    average(&s_real_cpu_s, (double)cpu_ns * 1e-9);
}

// The oldest frames whose queries have all finished, never waiting.
void read_back() {
    while (s_read_pos < s_write_pos) {
        const Outstanding& f = s_outstanding[s_read_pos % k_frames];
        GLuint64 available = 0;
        // Asking about the last segment is enough, as results of one query type become available
        // in the order issued.
        gl.GetQueryObjectui64v(query(s_read_pos, f.segments - 1), GL_QUERY_RESULT_AVAILABLE, &available);
        if (!available) return;
        u64 gpu = 0;
        for (i32 i = 0; i < f.segments; ++i) {
            GLuint64 ns = 0;
            gl.GetQueryObjectui64v(query(s_read_pos, i), GL_QUERY_RESULT, &ns);
            gpu += ns;
        }
        measured(f.cpu_ns, gpu, true);
        ++s_read_pos;
    }
}
}  // namespace

i32 dynres_set_cost_timing(i32 on) { return s_cost_timing.exchange(on != 0 ? 1 : 0); }

void dynres_get_cost_stats(RenderCostStats* out) {
    if (!out) return;
    *out = RenderCostStats{s_frames.load(), s_cost_ns.load(), s_cpu_ns.load(), s_gpu_ns.load(), s_gpu_frames.load(),
                           s_interrupted.load()};
}

bool dynres_cost_timing_wanted() { return s_cost_timing.load() != 0 || framegen_is_enabled(); }

void dynres_cost_timing_record(s16) {
    if (s_frame.begun || !dynres_cost_timing_wanted()) return;
    // Decided here rather than at start-up, because creating queries needs the GL context current
    // on this thread.
    if (s_gpu_timer < 0) decide_gpu_timer();
    s_frame = Frame{};
    s_frame.begun = true;
    s_frame.start_ns = perf_ns();
    s_frame.idle0 = gl_ring_get_idle_ns();
    s_frame.swap0 = s_swap_ns_total.load();
    s_frame.gpu = s_gpu_timer == 1 && s_write_pos - s_read_pos < (u64)k_frames;
    begin_segment();
}

void dynres_cost_timing_pause() {
    if (!s_frame.begun || s_frame.paused) return;
    // Only one elapsed-time query can be active at once, so this one must end before other work
    // may time itself.
    end_segment();
    s_frame.paused = true;
    s_frame.pause_ns = perf_ns();
    s_frame.pause_swap = s_swap_ns_total.load();
}

void dynres_cost_timing_resume() {
    if (!s_frame.begun || !s_frame.paused) return;
    s_frame.paused = false;
    s_frame.excluded_ns += perf_ns() - s_frame.pause_ns;
    // Swaps made during the pause already lie within excluded_ns. Rolling the total back keeps
    // them from being subtracted twice: a 10 ms pause holding a 6 ms swap excludes 10 ms, not 16.
    s_swap_ns_total.store(s_frame.pause_swap);
    // A frame has query slots for three pauses; resuming from a fourth gives up its measurement.
    if (s_frame.segments >= k_segments) {
        s_frame.interrupted = true;
        return;
    }
    begin_segment();
}

void dynres_cost_timing_interrupted() {
    if (s_frame.begun) s_frame.interrupted = true;
}

void dynres_cost_timing_end_frame() {
    if (!s_frame.begun) return;
    s_frame.begun = false;
    end_segment();
    if (s_frame.interrupted) {
        s_interrupted.fetch_add(1);
        // The outstanding results are abandoned unread.
        if (s_frame.gpu) s_read_pos = s_write_pos;
        return;
    }
    const u64 now = perf_ns();
    const u64 spent = now - s_frame.start_ns;
    const u64 idle = gl_ring_get_idle_ns() - s_frame.idle0;
    const u64 swaps = s_swap_ns_total.load() - s_frame.swap0;
    const u64 excluded = s_frame.excluded_ns + idle + swaps;
    // The times are unsigned, so an exclusion larger than the span would wrap to a huge cost; it
    // becomes 0 instead.
    const u64 cpu = spent > excluded ? spent - excluded : 0;
    if (!s_frame.gpu) {
        measured(cpu, 0, false);
        return;
    }
    s_outstanding[s_write_pos % k_frames] = Outstanding{s_frame.segments, cpu};
    // Advanced only now, since the frame's queries were issued under the old position and
    // read_back looks them up by it.
    ++s_write_pos;
    read_back();
}

void present_note_render_thread_swap(u64 ns) {
    s_swap_ns_total.fetch_add(ns);
    average(&s_swap_avg, (double)ns * 1e-9);
}
u64 present_swap_ns_total() { return s_swap_ns_total.load(); }
double present_swap_seconds_avg() { return s_swap_avg; }
double dynres_real_cpu_seconds() { return s_real_cpu_s; }

void dynres_cost_timing_reset_for_test() {
    if (s_gpu_timer == 1 && gl.DeleteQueries) gl.DeleteQueries(k_frames * k_segments, s_queries);
    // Undecided again, so the next recorded frame creates new queries in place of the deleted
    // ones.
    s_gpu_timer = -1;
    s_frame = Frame{};
    s_read_pos = s_write_pos = 0;
    for (auto* c : {&s_frames, &s_cost_ns, &s_cpu_ns, &s_gpu_ns, &s_gpu_frames, &s_interrupted, &s_swap_ns_total})
        c->store(0);
    s_swap_avg = s_real_cpu_s = 0.0;
    s_cost_timing.store(0);
}
