// The dynamic-resolution trace (PSX_DYNRES_TRACE): comma-separated rows of
// the load controller's windows, the render-cost controller's windows
// (after their own header, written once) and the level switches. Times are
// seconds since set-up. A path that cannot be opened gives no trace.
#include "app/dynres/dynres_internal.h"

void dynres_trace_open(const char* path) {
    DynresHostState& s = dynres_state();
    dynres_trace_close();
    s.trace = std::fopen(path, "w");
    if (s.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", s.trace);
}

void dynres_trace_close() {
    DynresHostState& s = dynres_state();
    if (s.trace) std::fclose(s.trace);
    s.trace = nullptr;
}

void dynres_trace_step(double t, const DynresStep& step) {
    std::FILE* f = dynres_state().trace;
    if (!f) return;
    std::fprintf(f, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", t, step.to, step.from, step.to,
                 step.switch_ms, step.interval_ms);
}

void dynres_trace_load_row(double t, i32 level, const DynresLoadController& c, const char* decision) {
    std::FILE* f = dynres_state().trace;
    if (!f) return;
    std::fprintf(f, "%.3f,%d,%.3f,%d,%.2f,%s\n", t, level, c.load, c.last_late, c.vblank_hz, decision);
    std::fflush(f);
}

void dynres_trace_cost_row(double t, i32 level, const DynresCostController& c, double cpu_ms, double gpu_ms,
                           const char* decision) {
    DynresHostState& s = dynres_state();
    if (!s.trace) return;
    if (!s.render_thread_header) {
        s.render_thread_header = true;
        std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n", s.trace);
    }
    std::fprintf(s.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", t, level, c.load, c.bp_share, c.guest_hz, cpu_ms,
                 gpu_ms, c.guest_bound, decision);
    std::fflush(s.trace);
}
