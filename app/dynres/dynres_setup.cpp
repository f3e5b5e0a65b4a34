// Dynamic-resolution set-up: the ceiling is the renderer's current scale,
// the floor the smallest level whose lines reach the floor's line count
// (lines, or -1 for the display's height); both controllers start at the
// ceiling. Also the small entry points the rest of the frame loop feeds.
#include "app/dynres/dynres_host.h"

#include "app/dynres/dynres_internal.h"
#include "app/options/render_options.h"
#include "app/options/run_options.h"

#include <algorithm>
#include <cstdio>

namespace {
DynresHostState s_state;

// A negative request means none was made, so the stored option decides; 0 asks for off and a
// positive value for on.
bool dynres_requested(const RunOptions& o) {
    return o.dynamic_resolution_request >= 0 ? o.dynamic_resolution_request != 0 : o.dynamic_resolution;
}

// Line counts: -1 the display's height, below 2 native.
i32 floor_level(const RunOptions& o, i32 display_height, i32 native_lines, i32 ceiling) {
    // An environment value of 0 counts as not given and leaves the choice to the option.
    const i32 floor_lines = o.env_dynamic_resolution_min ? o.env_dynamic_resolution_min : o.dynamic_resolution_min;
    i32 lines = floor_lines;
    if (lines == -1) {
        // A nonzero internal-resolution request takes the place of -1; if it is -1 itself, the
        // display's height is used after all.
        const i32 internal = host_internal_resolution_request(o);
        lines = internal != 0 ? internal : floor_lines;
    }
    i32 target = 0;
    if (lines == -1)
        target = display_height;
    else if (lines >= 2)
        target = lines;
    else
        return 1;
    if (target <= native_lines) return 1;
    // Rounds up so that the level reaches the target: for 1080 lines over 240, 1319 / 240 gives 5,
    // which is 1200 lines. The clamp needs a ceiling of at least 2, which set-up ensures by
    // returning early.
    const i32 quotient = (target + native_lines - 1) / native_lines;
    return std::clamp(quotient, 2, ceiling);
}

double counter_seconds(const DynresHostServices& svc) { return dynres_seconds(svc.counter()); }
}  // namespace

DynresHostState& dynres_state() { return s_state; }

double dynres_seconds(u64 ticks) {
    const u64 frequency = dynres_services().frequency();
    return frequency ? (double)ticks / (double)frequency : 0.0;
}

void host_setup_dynamic_resolution() {
    // The trace handle lives in the state, so the file is closed before the reset below would lose
    // it.
    dynres_trace_close();
    DynresHostState& s = s_state;
    s = DynresHostState{};
    const DynresHostServices& svc = dynres_services();
    if (!svc.gl_started()) return;
    const RunOptions& o = host_run_options();
    const i32 ceiling = svc.get_level();
    // At a ceiling of 1 there is no lower level to move to; the state stays zeroed, so the feed
    // returns at once.
    if (ceiling <= 1) {
        if (dynres_requested(o))
            std::printf("corvane: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                        "window, or dual raster)\n");
        return;
    }
    const i32 native = o.reference_lines > 0 ? o.reference_lines : 240;
    s.ceiling = ceiling;
    s.floor = floor_level(o, svc.display_height(), native, ceiling);
    svc.load_defaults(&s.load_params);
    svc.cost_defaults(&s.cost_params);
    svc.load_init(&s.load, &s.load_params, s.floor, ceiling, ceiling);
    svc.cost_init(&s.cost, &s.cost_params, s.floor, ceiling, ceiling);
    s.enabled = s.floor < ceiling;
    // A forced level switches the feed on even when floor and ceiling are equal.
    if (o.dynamic_resolution_force > 0) {
        s.enabled = true;
        s.forced = o.dynamic_resolution_force;
        const i32 accepted = svc.load_force_level(&s.load, s.forced);
        svc.cost_force_level(&s.cost, s.forced);
        // Applied like any decided level: timed, and traced in the next frame.
        const u64 t0 = svc.counter();
        // The trace is not open yet, but the switch is only noted here; the first measured feed
        // logs it.
        if (svc.request_level(accepted) && accepted != ceiling)
            host_dynres_note_switch(ceiling, accepted, svc.counter() - t0);
    }
    if (!o.dynamic_resolution_trace.empty()) dynres_trace_open(o.dynamic_resolution_trace.c_str());
    s.start_s = counter_seconds(svc);
    std::printf("corvane: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                s.enabled ? "on" : "inert (floor = ceiling)", s.floor, ceiling, s.floor * native, ceiling * native);
}

bool host_dynres_enabled() { return s_state.enabled; }

// A running total that the feed compares with its last snapshot, so it is not reset between
// frames.
void host_dynres_add_pacer_wait(u64 ticks) { s_state.pacer_wait_ticks += ticks; }

void host_dynres_note_switch(i32 from, i32 to, u64 ticks) {
    const double seconds = dynres_seconds(ticks);
    dynres_services().smooth_sample(&s_state.load, seconds);
    // Ticks add up while the step is replaced: after two switches between feeds, both leave the
    // busy time but only the later one is logged.
    s_state.switch_ticks += ticks;
    s_state.step = DynresStep{from, to, seconds * 1000.0, 0.0, true};
}

void host_dynres_set_load_hold(double seconds) { s_state.pending_load_hold = seconds; }

const char* host_dynres_reason() { return s_state.reason ? s_state.reason : ""; }
