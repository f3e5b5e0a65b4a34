// The per-frame dynamic-resolution feed. Each frame it measures how long
// the emulation thread worked (the wall time minus pacing, presenter waits,
// extra presents and level switches), decides which event holds decisions
// back, follows the render-thread mode (the controller of the new mode is
// re-initialised at the current level), feeds the active controller and
// hands the level it answers to the level switch.
#include "app/dynres/dynres_host.h"

#include "app/dynres/dynres_internal.h"
#include "gpu/widescreen/display_info.h"
#include "render_gl/gl_render_thread.h"

#include <algorithm>

namespace {
const char k_boot[] = "boot";
const char k_game_entry[] = "game entry";
const char k_no_display[] = "FMV or no display";
const char k_fast_forward[] = "fast-forward";
const char k_overlay_compile[] = "overlay compile";
const char k_window_resize[] = "window resize";
const char k_savestate_load[] = "savestate load";
const char k_render_thread_started[] = "render thread started";
const char k_render_thread_stopped[] = "render thread stopped";

struct Frame {
    double now_s;      // counter seconds
    double dt;         // wall time since the last feed (s)
    double interval;   // the pacer's frame period (s)
    double busy;       // seconds of dt the emulation thread worked
    const char* reason;
    double hold;       // seconds decisions are held from now
    bool held;         // the frame is not representative
    bool short_hold;   // the render-cost controller holds at most 0.5 s
};

// Growth of a running counter between two feeds. A counter that went backwards, say from 9 to 5,
// gives 0 instead of an unsigned wrap to a huge number.
u64 grown(u64 now, u64 before) { return now > before ? now - before : 0; }

void measure(DynresHostState& s, u64 now, const DynresPresentTiming& pt, double interval, Frame* f) {
    f->now_s = dynres_seconds(now);
    f->dt = dynres_seconds(grown(now, s.prev_now));
    f->interval = interval;
    const DynresPresentTiming& was = s.prev_present;
    const double first = dynres_seconds(grown(pt.first_wait_ticks, was.first_wait_ticks));
    const u64 second_ticks = grown(pt.second_wait_ticks, was.second_wait_ticks);
    // With 3 presents that took 6 ms together, 6 * 2 / 3 = 4 ms count as extra and leave the busy
    // time; with 0 or 1 present nothing does.
    const u64 presents = grown(pt.presents, was.presents);
    // The first present of a frame is part of its work; further ones are not.
    const double present = presents >= 2 ? dynres_seconds(grown(pt.present_ticks, was.present_ticks)) *
                                               (double)(presents - 1) / (double)presents
                                         : 0.0;
    // A late frame's swap waited out the lateness unless the presenter's
    // second wait moved.
    const bool late = f->dt > s.load.params.late_factor * f->interval;
    // When swap is 0 because of lateness, its ticks are not subtracted below and so remain in the
    // busy time.
    const double swap = second_ticks > 0 || !late ? dynres_seconds(grown(pt.swap_ticks, was.swap_ticks)) : 0.0;
    const double pacer = dynres_seconds(grown(s.pacer_wait_ticks, s.prev_pacer_wait_ticks));
    const double switching = dynres_seconds(s.switch_ticks);
    // A 20 ms frame with 5 ms of pacing, 1 ms of first wait and 2 ms of swap, and nothing else,
    // worked 12 ms.
    f->busy = f->dt - pacer - first - swap - dynres_seconds(second_ticks) - present - switching;
    // The snapshots may move only after the differences above are taken. switch_ticks is a sum
    // since the last feed, not a running total, so it is zeroed instead.
    s.switch_ticks = 0;
    s.prev_present = pt;
    s.prev_pacer_wait_ticks = s.pacer_wait_ticks;
    s.prev_now = now;
}

// A switch made at the end of one feed is logged by the next one, because only then is the wall
// time of the frame that contained it known.
void log_step(DynresHostState& s, const Frame& f) {
    if (!s.step.pending) return;
    s.step.pending = false;
    s.step.interval_ms = f.dt * 1000.0;
    dynres_trace_step(f.now_s - s.start_s, s.step);
}

// Later rules override earlier ones.
void choose_reason(DynresHostState& s, const DynresHostServices& svc, Frame* f) {
    // While booting, the frame is held but boot_seen stays false, so the first feed past the boot
    // point still gets its 5 s game-entry hold.
    if (!svc.boot_point_reached()) {
        f->reason = k_boot;
        f->held = true;
    } else if (!s.boot_seen) {
        s.boot_seen = true;
        f->reason = k_game_entry;
        f->hold = 5.0;
    }
    GpuDisplayInfo d{};
    svc.display_info(&d);
    if (d.depth24 || d.disabled || svc.mdec_recently_active(2)) {
        f->reason = k_no_display;
        f->hold = 1.0;
        f->held = true;
    } else if (svc.fast_mode()) {
        f->reason = k_fast_forward;
        f->hold = 1.0;
        f->held = true;
    }
    if (svc.autocompile_running()) {
        f->reason = k_overlay_compile;
        f->hold = 1.0;
        f->held = true;
    }
    i32 w = 0, h = 0;
    svc.window_pixels(&w, &h);
    if (w != s.window_w || h != s.window_h) {
        // The stored width is 0 until a size has been seen, so the first size is recorded without
        // counting as a resize.
        const bool first_size = s.window_w == 0;
        s.window_w = w;
        s.window_h = h;
        if (!first_size) {
            f->reason = k_window_resize;
            f->hold = 1.0;
        }
    }
    // Tested after the rules above: if a resize in the same frame has replaced the game-entry
    // reason, its hold of 1 s stands and is not short.
    f->short_hold = !f->held && f->hold > 0.0 && f->reason == k_game_entry;
    if (s.pending_load_hold > 0.0) {
        const double p = s.pending_load_hold;
        s.pending_load_hold = 0.0;
        f->reason = k_savestate_load;
        // The comparison needs the old hold, so it comes before the maximum is stored. A 3 s load
        // hold beats a 1 s resize hold and becomes short; against a 5 s game-entry hold, the 5 s
        // and the flag already set remain.
        if (p > f->hold) f->short_hold = !f->held;
        f->hold = std::max(p, f->hold);
    }
}

// The new mode's controller starts from the level the presenter reports now, so changing modes
// does not by itself ask for another resolution. render_thread is false after set-up, so a render
// thread already running at the first measured feed comes through here too.
void follow_render_thread(DynresHostState& s, const DynresHostServices& svc, Frame* f) {
    const bool on = svc.render_thread_mode();
    if (on == s.render_thread) return;
    s.render_thread = on;
    svc.set_cost_timing(on ? 1 : 0);
    DynresSwitchStats stats{};
    svc.switch_stats(&stats);
    const char* fallback = nullptr;
    if (on) {
        svc.cost_init(&s.cost, &s.cost_params, s.floor, s.ceiling, stats.level);
        // The initialisation above starts from the current level and knows nothing of a forced
        // one, so that is passed again.
        if (s.forced > 0) svc.cost_force_level(&s.cost, s.forced);
        s.last_cost_windows = s.cost.windows;   // a fresh record is no decision
        // Fresh baselines for the render cost and the ring waits: what gathered before the change
        // must not be charged to the first sample of the new mode.
        svc.cost_stats(&s.prev_cost);
        RenderThreadStats ring{};
        svc.ring_stats(&ring);
        s.prev_ring_wait_ns = ring.backpressure_ns + ring.ring_full_ns;
        fallback = k_render_thread_started;
    } else {
        svc.load_init(&s.load, &s.load_params, s.floor, s.ceiling, stats.level);
        if (s.forced > 0) svc.load_force_level(&s.load, s.forced);
        s.last_load_windows = s.load.windows;
        fallback = k_render_thread_stopped;
    }
    // Only lengthens a hold, and the fallback reason only fills a gap, so a 5 s game-entry hold
    // keeps both its length and its name.
    f->hold = std::max(f->hold, 1.0);
    if (!f->reason) f->reason = fallback;
}

// With no reason this frame the last one stays until the hold has passed.
void keep_reason(DynresHostState& s, const Frame& f, double hold_until) {
    if (f.reason)
        s.reason = f.reason;
    else if (f.now_s > hold_until)
        s.reason = "";
}

// The decision text when the controller decided at this very time.
template <typename C>
const char* decision(const C& c, double now_s) {
    // Exact equality of doubles works here because the feeds pass the same f.now_s to the
    // controller's update and to this test, with no arithmetic in between.
    return c.last_reason && c.last_reason_at == now_s ? c.last_reason : "";
}

i32 feed_load(DynresHostState& s, const DynresHostServices& svc, const Frame& f) {
    // The hold is set before the update, so this frame's sample already falls under it.
    if (f.hold > 0.0) svc.load_reset_window(&s.load, f.now_s, f.hold);
    const DynresLoadSample sample{f.interval, f.dt, f.busy, f.held ? 1u : 0u};
    const i32 level = svc.load_update(&s.load, f.now_s, &sample);
    keep_reason(s, f, s.load.hold_until);
    // A changed window count marks a finished window, which gives one trace row per window and not
    // one per frame.
    if (s.load.windows != s.last_load_windows) {
        s.last_load_windows = s.load.windows;
        dynres_trace_load_row(f.now_s - s.start_s, level, s.load, decision(s.load, f.now_s));
    }
    return level;
}

// Generated frames count as render cost in the frame that next renders a
// real frame; a held frame drops what has gathered.
double take_generated_time(DynresHostState& s, const DynresHostServices& svc, u64 frames, bool held) {
    u64 generated = 0, timed = 0, timed_ns = 0;
    svc.framegen_timing(&generated, &timed, &timed_ns);
    const u64 new_timed = grown(timed, s.prev_timed_frames);
    // Not every generated frame need be timed, so the mean of the newly timed ones stands for all
    // new ones: 2 timed in 4 ms give 2 ms each, and 3 generated then add 6 ms. Without new timings
    // the last mean is used again.
    if (new_timed > 0) s.generated_frame_s = (double)grown(timed_ns, s.prev_timed_ns) * 1e-9 / (double)new_timed;
    s.generated_acc_s += (double)grown(generated, s.prev_generated) * s.generated_frame_s;
    s.prev_generated = generated;
    s.prev_timed_frames = timed;
    s.prev_timed_ns = timed_ns;
    double added = 0.0;
    // A frame that is not held and rendered nothing real takes neither branch: the time stays
    // gathered for a later call.
    if (held) {
        s.generated_acc_s = 0.0;
    } else if (frames >= 1) {
        added = s.generated_acc_s;
        s.generated_acc_s = 0.0;
    }
    return added;
}

void close_cost_window(DynresHostState& s, const Frame& f, i32 level) {
    // CPU and GPU times have separate frame counts, since the two can advance differently; a count
    // of 0 gives an average of 0 instead of a division by zero.
    s.cpu_ms_avg = s.cpu_frames ? s.cpu_ms_sum / (double)s.cpu_frames : 0.0;
    s.gpu_ms_avg = s.gpu_frames ? s.gpu_ms_sum / (double)s.gpu_frames : 0.0;
    s.cpu_ms_sum = s.gpu_ms_sum = 0.0;
    s.cpu_frames = s.gpu_frames = 0;
    dynres_trace_cost_row(f.now_s - s.start_s, level, s.cost, s.cpu_ms_avg, s.gpu_ms_avg, decision(s.cost, f.now_s));
}

i32 feed_cost(DynresHostState& s, const DynresHostServices& svc, const Frame& f) {
    // A 5 s game-entry hold thus lasts 0.5 s for this controller, while the load controller
    // receives it whole.
    const double hold = f.short_hold ? std::min(f.hold, 0.5) : f.hold;
    if (f.reason == k_savestate_load || f.reason == k_game_entry || f.reason == k_window_resize)
        svc.cost_rearm(&s.cost);
    if (hold > 0.0) svc.cost_reset_window(&s.cost, f.now_s, hold);
    keep_reason(s, f, s.cost.hold_until);

    RenderCostStats cost{};
    svc.cost_stats(&cost);
    const RenderCostStats& was = s.prev_cost;
    const u64 frames = grown(cost.frames, was.frames);
    const u64 cost_ns = grown(cost.cost_ns, was.cost_ns);
    s.cpu_ms_sum += (double)grown(cost.cpu_ns, was.cpu_ns) * 1e-6;
    s.gpu_ms_sum += (double)grown(cost.gpu_ns, was.gpu_ns) * 1e-6;
    s.cpu_frames += frames;
    s.gpu_frames += grown(cost.gpu_frames, was.gpu_frames);
    s.prev_cost = cost;
    RenderThreadStats ring{};
    svc.ring_stats(&ring);
    // Both kinds of ring wait share one baseline, so follow_render_thread has to form the same sum
    // when it sets prev_ring_wait_ns.
    const u64 wait_ns = ring.backpressure_ns + ring.ring_full_ns;
    const u64 new_wait_ns = grown(wait_ns, s.prev_ring_wait_ns);
    s.prev_ring_wait_ns = wait_ns;

    const double generated = take_generated_time(s, svc, frames, f.held);
    // The frame count is capped before it is narrowed to i32. Generated time is contained in the
    // cost and also passed by itself: 8 ms of rendering plus 2 ms generated gives a cost of 10 ms
    // and a last field of 2 ms.
    const DynresCostSample sample{f.interval,         f.dt, (i32)std::min<u64>(frames, 0x7FFFFFFF),
                                  (double)cost_ns * 1e-9 + generated, (double)new_wait_ns * 1e-9,
                                  f.held ? 1u : 0u, generated};
    // Read before the update, which works on s.cost itself; afterwards a drop could no longer be
    // recognised.
    const i32 before = s.cost.level;
    const i32 level = svc.cost_update(&s.cost, f.now_s, &sample);
    if (level < before)
        svc.framegen_pause(0, 0.25);
    else if (s.cost.over_count > 0 && s.cost.real_load >= 1.0 - s.cost.params.budget_margin)
        svc.framegen_pause(1, 0.1);
    if (s.cost.windows != s.last_cost_windows) {
        s.last_cost_windows = s.cost.windows;
        close_cost_window(s, f, level);
    }
    return level;
}
}  // namespace

void host_dynres_feed() {
    DynresHostState& s = dynres_state();
    const DynresHostServices& svc = dynres_services();
    if (!s.enabled || !svc.gl_started()) return;
    const u64 now = svc.counter();
    DynresPresentTiming pt{};
    svc.present_timing(&pt);
    // Without earlier snapshots the differences would span the counters' whole past, so the first
    // feed only stores them and applies no level.
    if (!s.measured) {
        s.measured = true;
        s.prev_present = pt;
        s.prev_pacer_wait_ticks = s.pacer_wait_ticks;
        s.prev_now = now;
        return;
    }
    Frame f{};
    // The order matters: log_step needs the dt measured here, the mode must be settled before a
    // controller is fed, and switch_ticks is cleared before apply_level can lead to a new switch
    // being noted.
    measure(s, now, pt, svc.pacer_interval_ms() / 1000.0, &f);
    log_step(s, f);
    choose_reason(s, svc, &f);
    follow_render_thread(s, svc, &f);
    const i32 level = s.render_thread ? feed_cost(s, svc, f) : feed_load(s, svc, f);
    // Handed over on each measured feed, whether or not the level changed.
    svc.apply_level(level);
}
