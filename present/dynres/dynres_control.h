// The two dynamic-resolution controllers: plain records fed one sample per
// guest frame by the host, each answering the level to use. The load
// controller judges the emulation thread's busy time against the frame
// period while rendering happens there; the render-cost controller judges
// the render thread's measured frame cost while that thread runs. Times
// (`now`) are seconds of the host's performance counter. Levels are
// 1..32. Emulation thread only.
//
// Both gather samples into windows of summed target periods and judge
// levels by an area model: the load at level `to` from a load x measured
// at `from` is x x ((to^2 / from^2) x scaled_share + 1 - scaled_share),
// the share learnt from how past steps changed the load. Every step is
// verified two windows later; back-off tables block a level after a quick
// relapse and block down steps that did not pay. `last_reason` is a static
// text; `last_reason_at` is the time of the last step, undo or verdict.
#pragma once
#include "platform/types.h"

constexpr int DYNRES_MAX_LEVEL = 32;

struct DynresLoadParams {
    double window_s;          // window length in summed target periods
    double late_factor;       // interval above late_factor x period is late
    double gap_factor;
    double gap_hold_s;
    double busy_load;
    i32 busy_late_frames;
    double busy_two_load;
    double down_target_load;
    double down_spacing_s;
    i32 many_late_frames;
    double min_gain_share;
    double undo_delay_s;
    double down_block_s;
    double down_block_max_s;
    double down_block_reset_s;
    double up_target_load;
    double headroom_s;
    double up_after_up_s;
    double up_after_down_s;
    double relapse_s;
    double up_block_s;
    double up_block_max_s;
    double level_settle_s;
    double share_init;
    double share_weight;
    double step_cost_init;    // seconds a level switch is first thought to cost
};

struct DynresLoadSample {
    double period;     // target frame period (s)
    double interval;   // seconds since the previous sample
    double busy;       // seconds of it the emulation thread worked
    u32 hold;          // the frame is not representative
};

struct DynresLoadController {
    DynresLoadParams params;
    i32 floor, ceiling, level, forced;   // forced 0: none
    double scaled_share;
    double sum_period, sum_busy, sum_interval;
    i32 frames, late;
    double load, vblank_hz;              // of the last window
    i32 last_late;
    double prev_load, hold_until, headroom_acc;
    i32 up_armed;
    double last_change, last_down;
    i32 last_change_up;
    double entered_at[DYNRES_MAX_LEVEL + 1], up_blocked_until[DYNRES_MAX_LEVEL + 1],
        up_block_len[DYNRES_MAX_LEVEL + 1];
    double down_blocked_until, down_block_len, last_not_bound;
    i32 verifying, from, to, windows_since, down_step;
    double load_before, predicted;
    i32 undo_level;
    double undo_at;
    double step_cost;
    u64 downs, ups, undos, relapses, windows, held_windows;   // windows: the decision counter
    const char* last_reason;
    double last_reason_at;
};

struct DynresCostParams {
    double window_s;
    double budget_margin;     // the budget is 1 - budget_margin
    i32 over_windows;
    double severe_load;
    double queue_full_share;
    double guest_bound_share;
    double guest_late_factor;
    double guest_busy_factor;
    double up_target_load;
    double headroom_s;
    double up_spacing_s;
    double min_gain_share;
    double down_block_s;
    double down_block_max_s;
    double down_block_reset_s;
    double strike_expiry_s;
    double relapse_s;
    double up_block_s;
    double up_block_max_s;
    double level_settle_s;
    double share_init;
    double share_weight;
    double gap_factor;
    double gap_hold_s;
    double thin_share;
    double descent_window_s;  // 0 or less: no fast descent
    double descent_target_load;
};

struct DynresCostSample {
    double period;        // target frame period (s)
    double interval;      // seconds since the previous sample
    i32 frames;           // frames the render thread measured since then
    double cost;          // their cost (s), generated frames included
    double backpressure;  // seconds the emulation thread waited for the ring
    u32 hold;
    double gen;           // generated-frame seconds within `cost`
};

struct DynresCostController {
    DynresCostParams params;
    i32 floor, ceiling, level, forced;
    double scaled_share;
    double sum_period, sum_interval, sum_cost, sum_backpressure, sum_gen;
    i32 samples, frames;
    double load, bp_share, guest_hz, real_load;   // of the last window
    i32 guest_bound, over, over_count;
    double hold_until, headroom_acc, last_change;
    double entered_at[DYNRES_MAX_LEVEL + 1], up_blocked_until[DYNRES_MAX_LEVEL + 1],
        up_block_len[DYNRES_MAX_LEVEL + 1];
    double down_blocked_until, down_block_len, last_block;
    i32 verifying, from, to, windows_since, down_step;
    double load_before, predicted, bp_before;
    i32 strike, strike_from;
    double strike_at;
    i32 descent_armed, descent_used;
    double descent_deadline;
    u64 downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char* last_reason;
    double last_reason_at;
};

void dynres_load_defaults(DynresLoadParams* out);
// Zeroes the record, takes the parameters (null: the defaults) and clamps
// ceiling to 1..32, floor to 1..ceiling and the start level between them.
void dynres_load_init(DynresLoadController* c, const DynresLoadParams* params, i32 floor, i32 ceiling, i32 start);
i32 dynres_load_update(DynresLoadController* c, double now, const DynresLoadSample* s);
// Holds decisions until at least now + hold_s and drops the window.
void dynres_load_reset_window(DynresLoadController* c, double now, double hold_s);
// level > 0 forces it (answered); 0 or less releases (the level answered).
i32 dynres_load_force_level(DynresLoadController* c, i32 level);
// Smooths a measured switch time into the controller's switch-cost
// estimate; answers the previous estimate (0 for a non-positive sample).
double dynres_smooth_sample(DynresLoadController* c, double seconds);

void dynres_cost_defaults(DynresCostParams* out);
void dynres_cost_init(DynresCostController* c, const DynresCostParams* params, i32 floor, i32 ceiling, i32 start);
i32 dynres_cost_update(DynresCostController* c, double now, const DynresCostSample* s);
void dynres_cost_reset_window(DynresCostController* c, double now, double hold_s);
void dynres_cost_rearm(DynresCostController* c);   // fast descent armed again
i32 dynres_cost_force_level(DynresCostController* c, i32 level);
