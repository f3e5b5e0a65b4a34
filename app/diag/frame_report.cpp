// The frame report (PSX_FRAME_REPORT_MS): at its interval of millisecond
// ticks, one line on standard output with the frame rates since the last
// line and since the start, how much of the counter time the emulation
// thread and the render thread were busy, the dynamic-resolution level and
// load, and the generated and real present rates.
#include "app/dynres/dynres_internal.h"
#include "app/diag/frame_diag_internal.h"
#include "platform/switches.h"
#include "present/dynres/dynres.h"
#include "present/framegen/framegen.h"
#include "render_gl/gl_render_thread.h"

#include <cstdio>

namespace {

// The totals the report takes differences of.
struct ReportTotals {
    u64 pacer_ns;
    u64 ring_wait_ns;    // the emulation thread waiting for the render thread
    u64 render_busy_ns;
    u64 generated, real;
};

struct FrameReport {
    i32 interval_ms = -1;   // -1 unread, 0 off
    bool started = false;
    u64 start_tick = 0, last_tick = 0;
    u64 last_frames = 0;
    u64 last_counter = 0;
    ReportTotals last{};
};
FrameReport s_report;

ReportTotals read_totals(bool* render_thread) {
    RenderThreadStats ring{};
    gl_ring_get_stats(&ring);
    ReportTotals t{};
    t.pacer_ns = frame_diag_total(FRAME_DIAG_PACER_WAIT);
    t.ring_wait_ns = ring.backpressure_ns + ring.ring_full_ns + ring.acquire_ns;
    t.render_busy_ns = ring.render_busy_ns;
    framegen_get_counts(&t.generated, &t.real);
    *render_thread = ring.active != 0;
    return t;
}

double per_second(double amount, double seconds) { return seconds > 0.0 ? amount / seconds : 0.0; }

void print_report(u64 tick, u64 now) {
    bool render_thread = false;
    const ReportTotals t = read_totals(&render_thread);
    const u64 frames = frame_diag_frames();
    const u64 elapsed_ms = tick - s_report.start_tick;
    const double since_s = (double)(tick - s_report.last_tick) / 1000.0;
    const double fps = per_second((double)(frames - s_report.last_frames), since_s);
    const double avg_fps = per_second((double)frames, (double)elapsed_ms / 1000.0);
    // Shares of the counter time since the last line; none when none passed.
    const double d = (double)(s64)(now - s_report.last_counter) / FRAME_DIAG_COUNTER_HZ;
    double emu_busy = 0.0, render_busy = 0.0, gen_fps = 0.0, real_fps = 0.0;
    if (d > 0.0) {
        const double waited_s = (double)(t.pacer_ns - s_report.last.pacer_ns + t.ring_wait_ns - s_report.last.ring_wait_ns) / 1e9;
        emu_busy = 100.0 * (1.0 - waited_s / d);
        if (render_thread) render_busy = 100.0 * (double)(t.render_busy_ns - s_report.last.render_busy_ns) * 1e-9 / d;
        gen_fps = (double)(t.generated - s_report.last.generated) / d;
        real_fps = (double)(t.real - s_report.last.real) / d;
    }
    DynresSwitchStats dynres{};
    dynres_get_switch_stats(&dynres);
    std::printf("corvane: frames=%llu elapsed_ms=%llu fps=%.1f avg_fps=%.1f emu_busy=%.1f%% render_busy=%.1f%% dynres=%d "
                "load=%.2f gen_fps=%.1f real_fps=%.1f\n",
                (unsigned long long)frames, (unsigned long long)elapsed_ms, fps, avg_fps, emu_busy, render_busy,
                dynres.level, dynres_state().cost.load, gen_fps, real_fps);
    std::fflush(stdout);
    s_report.last_tick = tick;
    s_report.last_frames = frames;
    s_report.last_counter = now;
    s_report.last = t;
}

}  // namespace

void frame_report_step(u64 now) {
    if (s_report.interval_ms < 0) {
        const i32 ms = runtime_switches.frame_report_ms;
        s_report.interval_ms = ms >= 1 ? ms : 0;
    }
    if (s_report.interval_ms == 0) return;
    const u64 tick = frame_diag_ticks();
    if (!s_report.started) {
        s_report.started = true;
        s_report.start_tick = s_report.last_tick = tick;
        s_report.last_frames = frame_diag_frames();
        s_report.last_counter = now;
        bool render_thread = false;
        s_report.last = read_totals(&render_thread);
        std::printf("corvane: frame report every %d ms\n", s_report.interval_ms);
        std::fflush(stdout);
        return;
    }
    if (tick - s_report.last_tick >= (u64)s_report.interval_ms) print_report(tick, now);
}

void frame_report_reset() { s_report = FrameReport(); }
