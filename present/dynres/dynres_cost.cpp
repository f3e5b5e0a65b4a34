// The render-cost controller's decisions. Samples carry the render
// thread's measured frame cost and the emulation thread's waits on the
// full ring; they gather into windows of summed periods. Cost over the
// budget (or a full ring) steps the level down, by several levels at once
// while fast descent is armed; a window where the guest itself is late and
// the renderer keeps up takes no step. A down step that removed less cost
// than the area model predicted is a strike; two standing strikes undo the
// step and block down steps. Lasting headroom steps the level up.
#include "present/dynres/dynres_control.h"

#include "present/dynres/dynres_control_internal.h"

#include <algorithm>

namespace {
const char k_floor[] = "over budget at the floor";
const char k_over_interval[] = "render cost over the interval";
const char k_over_budget[] = "render cost over budget";
const char k_queue_full[] = "queue full (render thread behind)";
const char k_fast_descent[] = "fast descent (predicted from area)";
const char k_one_strike[] = "down step removed less than predicted (one strike)";
const char k_two_strikes[] = "two down steps did not lower the cost: undone, down steps blocked";
const char k_guest_bound[] = "guest-bound (no step)";
const char k_headroom[] = "headroom";

// The window just closed, as the decisions read it.
struct Window {
    double len;          // summed target periods (s)
    double mean_period;  // per sample
    bool armed;          // fast descent may be used
};

i32 step(DynresCostController* c, double now, i32 n, bool down, const char* reason) {
    c->verifying = 1;
    c->from = c->level;
    c->to = n;
    c->windows_since = 0;
    c->down_step = down ? 1 : 0;
    c->load_before = c->load;
    c->bp_before = c->bp_share;
    c->predicted = dynres_predict(c->load, c->level, n, c->scaled_share);
    if (down) {
        dynres_leave_level(c, now);
        ++c->downs;
    } else {
        c->entered_at[n] = now;
        ++c->ups;
    }
    c->level = n;
    c->last_change = now;
    c->over_count = 0;
    c->headroom_acc = 0.0;
    dynres_decide(c, now, reason);
    return n;
}

// Closes the window into the record's last-window fields. False when too
// few samples carried a measured frame to judge it.
bool close_window(DynresCostController* c, Window* w) {
    const double sum_period = c->sum_period, sum_interval = c->sum_interval;
    const double sum_cost = c->sum_cost, sum_gen = c->sum_gen, sum_bp = c->sum_backpressure;
    const i32 samples = c->samples, frames = c->frames;
    c->sum_period = c->sum_interval = c->sum_cost = c->sum_backpressure = c->sum_gen = 0.0;
    c->samples = c->frames = 0;
    ++c->windows;
    if (frames < 1 || c->params.thin_share * samples > frames) {
        ++c->thin_windows;
        c->over_count = 0;
        c->headroom_acc = 0.0;
        c->verifying = 0;
        return false;
    }
    w->len = sum_period;
    w->mean_period = sum_period / samples;
    c->load = sum_cost / frames / w->mean_period;
    c->real_load = (sum_cost - sum_gen) / frames / w->mean_period;
    c->bp_share = sum_interval > 0.0 ? sum_bp / sum_interval : 0.0;
    c->guest_hz = sum_interval > 0.0 ? samples / sum_interval : 0.0;
    // The guest is the bottleneck when frames come late although the ring
    // never filled and the renderer finished them well within the interval.
    const double mean_interval = sum_interval / samples;
    c->guest_bound = c->bp_share < c->params.guest_bound_share &&
                     mean_interval > w->mean_period * c->params.guest_late_factor &&
                     mean_interval * c->params.guest_busy_factor > sum_cost / frames;
    if (c->guest_bound) ++c->guest_bound_windows;
    return true;
}

// Fast descent stays armed for descent_window_s from the first window it sees.
bool descent_timer(DynresCostController* c, double now) {
    if (c->descent_armed) {
        if (c->descent_deadline <= 0.0)
            c->descent_deadline = now + c->params.descent_window_s;
        else if (now > c->descent_deadline)
            c->descent_armed = 0;
    }
    return c->descent_armed != 0;
}

// The verdict on the step two windows back; answers false while the step's
// first window is still settling. A second strike undoes the step at once.
bool verify(DynresCostController* c, double now, Window* w, bool* undone) {
    const DynresCostParams& p = c->params;
    if (++c->windows_since < 2) return false;
    c->verifying = 0;
    const bool relieved_queue = c->bp_before >= p.queue_full_share && c->bp_share < p.guest_bound_share;
    if (!dynres_step_fell_short(c) || relieved_queue) {
        if (c->down_step) c->strike = 0;
        dynres_learn_share(c);
        return true;
    }
    w->armed = false;
    c->descent_armed = 0;
    if (!c->strike) {
        c->strike = 1;
        c->strike_from = c->from;
        c->strike_at = now;
        dynres_decide(c, now, k_one_strike);
        return true;
    }
    c->strike = 0;
    dynres_block_down(c, now, &c->last_block);
    const i32 back = std::clamp(std::max(c->strike_from, c->from), c->floor, c->ceiling);
    if (back != c->level) {
        ++c->undos;
        c->level = back;
        c->last_change = now;
    }
    c->over_count = 0;
    c->headroom_acc = 0.0;
    dynres_decide(c, now, k_two_strikes);
    *undone = true;
    return true;
}

// The level fast descent jumps to: the highest above the floor that the
// pure area model expects at or below descent_target_load.
i32 descent_target(const DynresCostController* c) {
    const double scale = c->load / ((double)c->level * (double)c->level);
    for (i32 i = c->level - 1; i > c->floor; --i)
        if ((double)i * (double)i * scale <= c->params.descent_target_load) return i;
    return c->floor;
}

i32 over(DynresCostController* c, double now, const Window& w) {
    const DynresCostParams& p = c->params;
    ++c->over_count;
    c->headroom_acc = 0.0;
    const bool queue_full = c->bp_share >= p.queue_full_share;
    const bool severe = queue_full || c->load >= p.severe_load;
    if (c->level <= c->floor) {
        c->last_reason = k_floor;
        return c->level;
    }
    if (now < c->down_blocked_until) return c->level;
    if (!severe && c->over_count < p.over_windows) return c->level;   // wait for another window
    const char* reason = queue_full ? k_queue_full : severe ? k_over_interval : k_over_budget;
    i32 target = c->level - 1;
    if (w.armed && (c->load >= p.severe_load || c->over_count >= p.over_windows)) {
        const i32 t = descent_target(c);
        if (t < target) {
            target = t;
            ++c->fast_downs;
            reason = k_fast_descent;
        }
    }
    if (w.armed) c->descent_used = 1;
    return step(c, now, target, true, reason);
}

i32 not_over(DynresCostController* c, double now, const Window& w) {
    const DynresCostParams& p = c->params;
    c->over_count = 0;
    if (c->descent_used) c->descent_armed = 0;
    if (c->guest_bound) c->last_reason = k_guest_bound;
    if (c->level >= c->ceiling) {
        c->headroom_acc = 0.0;
        return c->level;
    }
    if (c->bp_share < p.guest_bound_share &&
        dynres_predict(c->load, c->level, c->level + 1, c->scaled_share) <= p.up_target_load)
        c->headroom_acc += w.len;
    else
        c->headroom_acc = 0.0;
    if (c->headroom_acc >= p.headroom_s - DYNRES_EPS && now - c->last_change >= p.up_spacing_s &&
        now >= c->up_blocked_until[c->level + 1]) {
        c->descent_armed = 0;
        step(c, now, c->level + 1, false, k_headroom);
    }
    return c->level;
}

i32 evaluate(DynresCostController* c, double now) {
    Window w{};
    if (!close_window(c, &w)) return c->level;
    w.armed = descent_timer(c, now);
    bool undone = false;
    const bool decide = !c->verifying || verify(c, now, &w, &undone);
    if (undone) return c->level;
    if (decide && c->strike && now - c->strike_at > c->params.strike_expiry_s) c->strike = 0;
    dynres_settle(c, now);
    if (!decide) return c->level;
    const DynresCostParams& p = c->params;
    const bool is_over =
        !c->guest_bound && (c->bp_share >= p.queue_full_share || c->load >= 1.0 - p.budget_margin);
    c->over = is_over ? 1 : 0;
    return is_over ? over(c, now, w) : not_over(c, now, w);
}
}  // namespace

i32 dynres_cost_update(DynresCostController* c, double now, const DynresCostSample* s) {
    // Waiting for ring space is the renderer's time, not a gap.
    const double idle = s ? s->interval - std::max(s->backpressure, 0.0) : 0.0;
    if (dynres_sample_stops(c, now, s, c->samples > 0, idle)) return c->level;
    const DynresCostParams& p = c->params;
    c->sum_period += s->period;
    c->sum_interval += s->interval;
    ++c->samples;
    if (s->frames > 0 && s->cost >= 0.0) {
        c->frames += s->frames;
        c->sum_cost += s->cost;
        c->sum_gen += std::min(s->cost, std::max(s->gen, 0.0));
    }
    if (s->backpressure > 0.0) c->sum_backpressure += s->backpressure;
    if (c->sum_period >= p.window_s - DYNRES_EPS) return evaluate(c, now);
    return c->level;
}
