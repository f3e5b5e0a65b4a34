// The load controller's decisions. Each sample is one guest frame's busy
// time against its target period; samples gather into windows of summed
// periods. A busy window steps the level down to the highest level the
// area model expects to be comfortable; lasting headroom arms an up step,
// taken on the first frame that leaves the switch's expected cost idle.
// Every step is verified two windows later: a down step that hardly
// lowered the load is undone and further down steps are blocked.
#include "present/dynres/dynres_control.h"

#include "present/dynres/dynres_control_internal.h"

#include <algorithm>

namespace {
const char k_headroom[] = "headroom";
const char k_undo[] = "undo";
const char k_busy_late[] = "busy with late frames";
const char k_busy_two[] = "busy for two windows";
const char k_not_bound[] = "down step did not lower the load (not resolution-bound)";

void start_verifying(DynresLoadController* c, i32 to, bool down, double load_before) {
    c->verifying = 1;
    c->from = c->level;
    c->to = to;
    c->windows_since = 0;
    c->down_step = down ? 1 : 0;
    c->load_before = load_before;
    c->predicted = dynres_predict(load_before, c->level, to, c->scaled_share);
}

// A level change leaves nothing of the old level's headroom behind.
void changed(DynresLoadController* c, double now, bool up) {
    c->last_change = now;
    c->last_change_up = up ? 1 : 0;
    c->headroom_acc = 0.0;
    c->up_armed = 0;
    c->prev_load = -1.0;
}

i32 step_up(DynresLoadController* c, double now) {
    const i32 n = c->level + 1;
    start_verifying(c, n, false, c->load);
    c->level = n;
    c->entered_at[n] = now;
    changed(c, now, true);
    ++c->ups;
    dynres_decide(c, now, k_headroom);
    return n;
}

i32 step_down(DynresLoadController* c, double now, double load, const char* reason) {
    i32 t = c->floor;
    for (i32 l = c->level - 1; l >= c->floor; --l) {
        if (dynres_predict(load, c->level, l, c->scaled_share) <= c->params.down_target_load) {
            t = l;
            break;
        }
    }
    dynres_leave_level(c, now);
    start_verifying(c, t, true, load);
    c->level = t;
    c->last_down = now;
    changed(c, now, false);
    ++c->downs;
    dynres_decide(c, now, reason);
    return t;
}

// The verdict on the step two windows back. Answers false while the step's
// first window is still settling (that window takes no decision).
bool verify(DynresLoadController* c, double now) {
    if (++c->windows_since < 2) return false;
    c->verifying = 0;
    if (dynres_step_fell_short(c)) {
        dynres_block_down(c, now, &c->last_not_bound);
        c->undo_level = c->from;
        c->undo_at = now + c->params.undo_delay_s;
        dynres_decide(c, now, k_not_bound);
    } else {
        dynres_learn_share(c);
    }
    return true;
}

// A due undo answers true when it changed the level.
bool undo(DynresLoadController* c, double now) {
    const i32 target = std::clamp(c->undo_level, c->floor, c->ceiling);
    c->undo_level = 0;
    if (target == c->level) return false;
    ++c->undos;
    c->level = target;
    changed(c, now, true);
    dynres_decide(c, now, k_undo);
    return true;
}

i32 busy(DynresLoadController* c, double now) {
    const DynresLoadParams& p = c->params;
    c->headroom_acc = 0.0;
    c->up_armed = 0;
    if (c->level > c->floor && now >= c->down_blocked_until &&
        (now - c->last_down >= p.down_spacing_s || c->last_late >= p.many_late_frames))
        return step_down(c, now, c->load, c->last_late < p.busy_late_frames ? k_busy_two : k_busy_late);
    return c->level;
}

// Headroom gathers window time while the next level up is expected to stay
// comfortable and no frame was late; enough of it arms an up step.
i32 not_busy(DynresLoadController* c, double now, double window_len) {
    const DynresLoadParams& p = c->params;
    if (c->level >= c->ceiling) {
        c->headroom_acc = 0.0;
        c->up_armed = 0;
        return c->level;
    }
    if (c->last_late == 0 && dynres_predict(c->load, c->level, c->level + 1, c->scaled_share) <= p.up_target_load)
        c->headroom_acc += window_len;
    else
        c->headroom_acc = 0.0;
    const double since = c->last_change_up ? p.up_after_up_s : p.up_after_down_s;
    c->up_armed = c->headroom_acc >= p.headroom_s - DYNRES_EPS && now - c->last_change >= since &&
                  now >= c->up_blocked_until[c->level + 1];
    return c->level;
}

i32 evaluate(DynresLoadController* c, double now) {
    const DynresLoadParams& p = c->params;
    const double window_len = c->sum_period;
    c->load = c->sum_busy / c->sum_period;
    c->last_late = c->late;
    c->vblank_hz = c->sum_interval > 0.0 ? c->frames / c->sum_interval : 0.0;
    ++c->windows;
    c->sum_period = c->sum_busy = c->sum_interval = 0.0;
    c->frames = c->late = 0;

    const bool decide = !c->verifying || verify(c, now);
    if (c->undo_level && now >= c->undo_at && undo(c, now)) return c->level;
    dynres_settle(c, now);
    const double prev = c->prev_load;
    c->prev_load = c->load;
    if (!decide || c->undo_level) return c->level;
    if ((c->load >= p.busy_load && c->last_late >= p.busy_late_frames) ||
        (c->load > p.busy_two_load && prev > p.busy_two_load))
        return busy(c, now);
    return not_busy(c, now, window_len);
}
}  // namespace

i32 dynres_load_update(DynresLoadController* c, double now, const DynresLoadSample* s) {
    if (dynres_sample_stops(c, now, s, c->frames > 0, s ? s->interval : 0.0)) return c->level;
    const DynresLoadParams& p = c->params;
    const double busy = std::max(s->busy, 0.0);
    if (c->up_armed && s->period - busy >= c->step_cost && c->level < c->ceiling) return step_up(c, now);
    c->sum_period += s->period;
    c->sum_busy += busy;
    c->sum_interval += s->interval;
    ++c->frames;
    if (s->interval > s->period * p.late_factor) ++c->late;
    if (c->sum_period >= p.window_s - DYNRES_EPS) return evaluate(c, now);
    return c->level;
}
