// What the two dynamic-resolution controllers share inside this room: the
// area model, the reason texts' time rule, and the back-off memories both
// records keep under the same field names (relapse blocks per level, the
// down-step block, the learnt scaled share).
#pragma once
#include "present/dynres/dynres_control.h"

#include <algorithm>

constexpr double DYNRES_NEVER = -1e9;   // entered_at and the last-block times: never
constexpr double DYNRES_EPS = 1e-9;     // absorbs the rounding of summed periods

// The load expected at level `to` from a load measured at level `from`:
// the scaled share grows with the pixel area, the rest stays.
inline double dynres_predict(double load, i32 from, i32 to, double share) {
    if (from <= 0 || to <= 0) return load;
    const double area = (double)to * (double)to / ((double)from * (double)from);
    return load * (area * share + (1.0 - share));
}

// Steps, undos and verdicts say when they were decided; holds, the floor,
// force and "guest-bound" only say why, and keep the time of the last
// decision (the trace shows a reason only in the row of its decision).
template <typename C>
void dynres_decide(C* c, double now, const char* reason) {
    c->last_reason = reason;
    c->last_reason_at = now;
}

// Leaving the current level by a down step: soon after an up step entered
// it, that was a relapse, and the level stays blocked for up steps for a
// time that doubles on each relapse.
template <typename C>
void dynres_leave_level(C* c, double now) {
    const i32 l = c->level;
    if (now - c->entered_at[l] < c->params.relapse_s) {
        c->up_blocked_until[l] = now + c->up_block_len[l];
        c->up_block_len[l] = std::min(2.0 * c->up_block_len[l], c->params.up_block_max_s);
        ++c->relapses;
    }
    c->entered_at[l] = DYNRES_NEVER;
}

// A level held long enough after an up step forgives its relapses.
template <typename C>
void dynres_settle(C* c, double now) {
    const i32 l = c->level;
    if (now - c->entered_at[l] >= c->params.level_settle_s) {
        c->up_block_len[l] = c->params.up_block_s;
        c->entered_at[l] = DYNRES_NEVER;
    }
}

// Down steps that did not pay are blocked for a time that doubles while
// they keep recurring (`last` is the time of the previous block).
template <typename C>
void dynres_block_down(C* c, double now, double* last) {
    const double len = now - *last > c->params.down_block_reset_s ? c->params.down_block_s : c->down_block_len;
    c->down_blocked_until = now + len;
    c->down_block_len = std::min(2.0 * len, c->params.down_block_max_s);
    *last = now;
}

// True when a verified down step achieved less than min_gain_share of the
// load fall the area model predicted.
template <typename C>
bool dynres_step_fell_short(const C* c) {
    const double expected = c->load_before - c->predicted;
    return c->down_step && expected > 0.0 && expected * c->params.min_gain_share > c->load_before - c->load;
}

// Learns the scaled share from how the load answered the verified step.
template <typename C>
void dynres_learn_share(C* c) {
    if (c->load_before <= 0.05 || c->from == c->to) return;
    const double area = (double)c->to * (double)c->to / ((double)c->from * (double)c->from);
    const double observed = std::clamp((c->load / c->load_before - 1.0) / (area - 1.0), 0.1, 0.95);
    c->scaled_share += (observed - c->scaled_share) * c->params.share_weight;
}

// Forget the window being gathered (counted as held when it had samples).
void dynres_drop_window(DynresLoadController* c);
void dynres_drop_window(DynresCostController* c);

// Holds decisions until at least now + hold_s and drops the window.
template <typename C>
void dynres_hold(C* c, double now, double hold_s) {
    c->hold_until = std::max(c->hold_until, now + std::max(hold_s, 0.0));
    dynres_drop_window(c);
}

// The checks every sample passes before it joins the window: a forced
// controller, a missing or empty sample, a held frame, a running hold and
// a gap (`idle` is the part of the interval that counts towards it). True
// when the sample goes no further.
template <typename C, typename S>
bool dynres_sample_stops(C* c, double now, const S* s, bool gathering, double idle) {
    if (c->forced || !s || !(s->period > 0.0)) return true;
    if (s->hold || (now < c->hold_until && gathering)) {
        dynres_drop_window(c);
        return true;
    }
    if (now < c->hold_until) return true;
    if (idle > c->params.gap_factor * s->period) {
        dynres_hold(c, now, c->params.gap_hold_s);
        c->last_reason = "gap";
        return true;
    }
    return false;
}
