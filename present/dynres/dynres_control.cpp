// The controllers' records: defaults, set-up, forcing, holds, re-arming
// fast descent and the switch-cost estimate. The decisions are in
// dynres_load.cpp and dynres_cost.cpp.
#include "present/dynres/dynres_control.h"

#include "present/dynres/dynres_control_internal.h"

#include <algorithm>

namespace {
// Puts both controllers' records into a known state and changes them from outside the decision
// path. Set-up has to come first, since the update functions read the parameters, levels and
// per-level tables it fills in. The templates serve both records through their shared field names,
// and each init function then adds what only its record has. Forcing and resetting also drop the
// window being gathered, so samples from before the change are not averaged with later ones.
i32 clamp_ceiling(i32 ceiling) { return std::clamp(ceiling, 1, DYNRES_MAX_LEVEL); }

// Shared by both records: the parameters (null: the defaults), the levels
// clamped, the learnt share at its start, and every per-level table
// unentered with its first block length.
template <typename C, typename P>
void init_record(C* c, const P* params, void (*defaults)(P*), i32 floor, i32 ceiling, i32 start) {
    *c = C{};
    if (params)
        c->params = *params;
    else
        defaults(&c->params);
    // The order matters: each clamp uses the bound set just before it, and std::clamp needs its
    // low bound not above its high one. Ceiling 40, floor 50 and start 3 all end as 32.
    c->ceiling = clamp_ceiling(ceiling);
    c->floor = std::clamp(floor, 1, c->ceiling);
    c->level = std::clamp(start, c->floor, c->ceiling);
    c->last_reason = "start";
    c->scaled_share = c->params.share_init;
    for (int i = 0; i <= DYNRES_MAX_LEVEL; ++i) {
        c->entered_at[i] = DYNRES_NEVER;
        c->up_block_len[i] = c->params.up_block_s;
    }
    c->down_block_len = c->params.down_block_s;
}

// A forced level is a debugging override: it may lie below the floor (the
// host forces one even when floor and ceiling meet), never above the ceiling.
template <typename C>
i32 force(C* c, i32 level) {
    if (level > 0) {
        c->forced = c->level = std::clamp(level, 1, c->ceiling);
        c->last_reason = "forced";
        return c->forced;
    }
    // Releasing leaves the level where forcing put it; sampling resumes from there.
    c->forced = 0;
    c->last_reason = "force released";
    return c->level;
}
}  // namespace

void dynres_drop_window(DynresLoadController* c) {
    if (c->frames > 0) ++c->held_windows;
    c->sum_period = c->sum_busy = c->sum_interval = 0.0;
    c->frames = c->late = 0;
    c->headroom_acc = 0.0;
    c->up_armed = 0;
    c->prev_load = -1.0;
    c->verifying = 0;
}

// Clearing verifying means a step still awaiting its verdict gets none: it neither counts as a
// strike nor teaches the scaled share. The level and the back-off blocks survive.
void dynres_drop_window(DynresCostController* c) {
    if (c->samples > 0) ++c->held_windows;
    c->sum_period = c->sum_interval = c->sum_cost = c->sum_backpressure = c->sum_gen = 0.0;
    c->samples = c->frames = 0;
    c->headroom_acc = 0.0;
    c->over_count = 0;
    c->verifying = 0;
}

void dynres_load_defaults(DynresLoadParams* out) {
    if (!out) return;
    *out = DynresLoadParams{0.5,  1.1,  4.0,  1.0,  0.9,  2,    0.92, 0.8,  2.0,  6,    0.3,  1.0,  30.0,
                            480.0, 300.0, 0.75, 3.0, 3.0, 5.0, 10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

void dynres_load_init(DynresLoadController* c, const DynresLoadParams* params, i32 floor, i32 ceiling, i32 start) {
    init_record(c, params, dynres_load_defaults, floor, ceiling, start);
    c->prev_load = -1.0;
    // Comes after init_record, whose zeroes would read as real times near the clock's start.
    c->last_change = c->last_down = c->last_not_bound = DYNRES_NEVER;
    c->step_cost = c->params.step_cost_init;
}

void dynres_load_reset_window(DynresLoadController* c, double now, double hold_s) { dynres_hold(c, now, hold_s); }

i32 dynres_load_force_level(DynresLoadController* c, i32 level) {
    const i32 answer = force(c, level);
    c->undo_level = 0;
    dynres_drop_window(c);
    return answer;
}

double dynres_smooth_sample(DynresLoadController* c, double seconds) {
    if (!(seconds > 0.0)) return 0.0;
    const double previous = c->step_cost;
    // Moves three tenths of the way to the sample: from 0.004 s, a 0.014 s switch gives 0.007 s,
    // and 0.004 is answered.
    c->step_cost += (seconds - c->step_cost) * 0.3;
    return previous;
}

void dynres_cost_defaults(DynresCostParams* out) {
    if (!out) return;
    *out = DynresCostParams{0.25, 0.15, 2,    1.0,   0.05,  0.01, 1.03, 0.9,  0.7, 3.0,  2.0, 0.3, 20.0, 320.0,
                            300.0, 2.0, 10.0, 10.0, 160.0, 60.0, 0.8,  0.3,  4.0, 1.0, 0.5, 6.0, 0.78};
}

void dynres_cost_init(DynresCostController* c, const DynresCostParams* params, i32 floor, i32 ceiling, i32 start) {
    init_record(c, params, dynres_cost_defaults, floor, ceiling, start);
    c->last_block = DYNRES_NEVER;
    c->descent_armed = c->params.descent_window_s > 0.0;
}

void dynres_cost_reset_window(DynresCostController* c, double now, double hold_s) { dynres_hold(c, now, hold_s); }

void dynres_cost_rearm(DynresCostController* c) {
    if (c->params.descent_window_s <= 0.0) return;
    c->descent_armed = 1;
    // A leftover 1 would disarm descent at the next judged window that is not over budget.
    c->descent_used = 0;
    // Zero means not started: descent_timer sets the deadline at the next judged window.
    c->descent_deadline = 0.0;
}

i32 dynres_cost_force_level(DynresCostController* c, i32 level) {
    const i32 answer = force(c, level);
    dynres_drop_window(c);
    return answer;
}
