/*
 * Keeps a chain of capture intervals in counter ticks and hands out the present ticks that fall
 * into each. A start opens an interval, then next is called until it returns false, each success
 * using up one present tick. next_present carries over into the following interval, so presents
 * keep their own rhythm unless the chain starts over.
 */
#include "present/blend/blend_cadence.h"

#include <algorithm>
#include <cmath>

namespace {
// NaN fails the comparison and becomes 0, like negative weights.
double clamp_weight(double a) { return a > 0.0 ? std::min(a, 1.0) : 0.0; }
}  // namespace

void present_blend_cadence_reset(BlendCadence* c) { *c = BlendCadence{}; }

bool present_blend_cadence_start(BlendCadence* c, u64 now, u64 frequency, double capture_rate, double present_rate,
                                 double alpha_from, double alpha_to) {
    const double f = (double)frequency;
    const bool valid = frequency != 0 && std::isfinite(capture_rate) && std::isfinite(present_rate) &&
                       capture_rate >= 1.0 && capture_rate <= present_rate && present_rate <= 1000.0 &&
                       f / capture_rate >= 1.0 && f / present_rate >= 1.0;
    if (!valid) {
        present_blend_cadence_reset(c);
        return false;
    }
    const double t = (double)now;
    const double capture_period = f / capture_rate;
    c->present_period = f / present_rate;
    const double deadline = c->capture_deadline;
    // Chaining from the old deadline keeps one late call from shifting later intervals. With a
    // period of 20 and deadline 100, now = 105 gives 100 to 120, while now = 181 starts over.
    if (deadline <= 0.0 || t + capture_period < deadline || deadline + 4.0 * capture_period < t) {
        c->interval_start = t;
        c->capture_deadline = t + capture_period;
        c->next_present = t + c->present_period;
    } else {
        c->interval_start = deadline;
        c->capture_deadline = deadline + capture_period;
    }
    c->interval_end = c->capture_deadline;
    c->alpha_from = clamp_weight(alpha_from);
    c->alpha_to = std::max(c->alpha_from, clamp_weight(alpha_to));
    // A present tick that already passed is not made up for: the next one
    // is the last tick not after now.
    if (c->next_present + c->present_period <= t)
        c->next_present += std::floor((t - c->next_present) / c->present_period) * c->present_period;
    return true;
}

bool present_blend_cadence_next(BlendCadence* c, u64 now, u64* tick, float* alpha) {
    // The negated test also stops on a zeroed record; the half tick keeps a present on the
    // interval's end despite rounding.
    if (!(c->present_period > 0.0) || c->next_present > c->interval_end + 0.5) return false;
    const double due = c->next_present;
    c->next_present += c->present_period;
    // A late present gets the weight of its real time: in 100 to 120, due at 105 but called at
    // 110, f is 0.5.
    const double t = std::min(std::max((double)now, due), c->interval_end);
    const double span = c->interval_end - c->interval_start;
    const double f = span > 0.0 ? (t - c->interval_start) / span : 1.0;
    *tick = (u64)std::llround(t);
    *alpha = (float)(c->alpha_from + (c->alpha_to - c->alpha_from) * std::clamp(f, 0.0, 1.0));
    return true;
}

u64 present_blend_cadence_deadline(const BlendCadence* c) {
    return c->interval_end > 0.0 ? (u64)std::llround(c->interval_end) : 0;
}

bool present_blend_changed(i32 a, i32 b, i32 c, double d, double e, double f, double g) {
    // Written as negated equality, so a NaN setting counts as changed.
    return a != 0 || b != 0 || c != 0 || !(d == f) || !(e == g);
}
