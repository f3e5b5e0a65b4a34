// The shadow mixer's comparator: does the floating-point mix still follow
// the integer mix? Both outputs are reduced to smoothed loudness envelopes,
// one point per 64 samples; every 1,024 points (65,536 samples, about 1.5
// seconds) the window is judged by the envelopes' correlation (allowing the
// shadow a small lag) and their level ratio.
//
// A healthy window counts toward switching the shadow on; while it is on,
// unhealthy windows are strikes and three of them switch it off again, each
// time doubling the healthy windows it needs to come back (up to 16). Early
// windows whose level differs by a steady factor calibrate a gain instead.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "disc_audio/spu/spu_shadow_internal.h"

namespace {

constexpr float ENVELOPE_RATE = 0.0075f;
constexpr double SILENT_LEVEL = 0.002;
constexpr double FLAT_VARIANCE = 1e-10, USABLE_VARIANCE = 1e-12;
constexpr u32 LAG_FIRST = 56, LAG_STEP = 2, LAG_SHIFTS = 28;   // shifts 0, 2, ..., 54 points
constexpr u32 CALIBRATION_WINDOWS = 6;
constexpr double CAL_CORRELATION = 0.7, CAL_RATIO_LOW = 0.2, CAL_RATIO_HIGH = 5.0;
constexpr double CAL_SAME_LOW = 0.85, CAL_SAME_HIGH = 1.15, CAL_AGREEMENT = 0.10;
constexpr float GAIN_MIN = 0.25f, GAIN_MAX = 4.0f;
constexpr double HEALTHY_CORRELATION = 0.5, HEALTHY_RATIO_LOW = 0.55, HEALTHY_RATIO_HIGH = 1.6;
constexpr u32 STRIKES_TO_DEGRADE = 3;

// Pearson correlation of the integer envelope (points LAG_FIRST..end) with
// the shadow envelope `lag` points earlier, for one side; false when either
// series is too flat to say.
bool side_correlation(const SpuShadowState& s, u32 side, u32 lag, double* r) {
    const u32 n = SHADOW_WINDOW_POINTS - LAG_FIRST;
    double sa = 0, sb = 0;
    for (u32 j = 0; j < n; ++j) {
        sa += s.window[LAG_FIRST + j][side];
        sb += s.window[LAG_FIRST - lag + j][2 + side];
    }
    const double ma = sa / n, mb = sb / n;
    double va = 0, vb = 0, cov = 0;
    for (u32 j = 0; j < n; ++j) {
        const double a = s.window[LAG_FIRST + j][side] - ma, b = s.window[LAG_FIRST - lag + j][2 + side] - mb;
        va += a * a;
        vb += b * b;
        cov += a * b;
    }
    va /= n;
    vb /= n;
    if (va <= USABLE_VARIANCE || vb <= USABLE_VARIANCE) return false;
    *r = (cov / n) / std::sqrt(va * vb);
    return true;
}

double window_correlation(const SpuShadowState& s) {
    double mean = 0, sq = 0;
    for (u32 p = 0; p < SHADOW_WINDOW_POINTS; ++p) {
        const double v = (s.window[p][0] + s.window[p][1]) * 0.5;
        mean += v;
        sq += v * v;
    }
    mean /= SHADOW_WINDOW_POINTS;
    if (sq / SHADOW_WINDOW_POINTS - mean * mean <= FLAT_VARIANCE) return 1.0;   // nothing to follow
    double best = 0;
    bool any = false;
    for (u32 k = 0; k < LAG_SHIFTS; ++k) {
        double sum = 0, r;
        u32 sides = 0;
        for (u32 side = 0; side < 2; ++side)
            if (side_correlation(s, side, k * LAG_STEP, &r)) {
                sum += r;
                ++sides;
            }
        if (!sides) continue;
        const double c = sum / sides;
        if (!any || c > best) best = c;
        any = true;
    }
    return any ? best : 0.0;
}

// Early windows at a steady level factor set the shadow's gain. Answers
// whether the window was taken for that (it then decides nothing else).
bool calibrate(SpuShadowState& s, double correlation, double ratio) {
    if (s.calibrated || s.ratio_count >= CALIBRATION_WINDOWS) return false;
    if (correlation < CAL_CORRELATION || ratio < CAL_RATIO_LOW || ratio > CAL_RATIO_HIGH) return false;
    if (ratio >= CAL_SAME_LOW && ratio <= CAL_SAME_HIGH) return false;
    s.ratios[s.ratio_count % 3] = (float)ratio;
    ++s.ratio_count;
    if (s.ratio_count < 3) return true;
    const double mean = (s.ratios[0] + s.ratios[1] + s.ratios[2]) / 3.0;
    for (float r : s.ratios)
        if (std::fabs(r - mean) > CAL_AGREEMENT * mean) return true;
    float gain = (float)(s.gain / mean);
    s.gain = gain < GAIN_MIN ? GAIN_MIN : gain > GAIN_MAX ? GAIN_MAX : gain;
    s.calibrated = true;
    s.strikes = 0;
    return true;
}

void degrade(SpuShadowState& s, double correlation, double ratio) {
    s.active = false;
    s.healthy = 0;
    s.strikes = 0;
    s.needed = s.needed * 2 > SHADOW_MAX_NEEDED ? SHADOW_MAX_NEEDED : s.needed * 2;
    ++s.degradations;
    std::snprintf(s.reason, sizeof s.reason,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  correlation, ratio);
}

void evaluate(SpuShadowState& s) {
    double level_c = 0, level_s = 0;
    for (u32 p = 0; p < SHADOW_WINDOW_POINTS; ++p) {
        level_c += (s.window[p][0] + s.window[p][1]) * 0.5;
        level_s += (s.window[p][2] + s.window[p][3]) * 0.5;
    }
    level_c /= SHADOW_WINDOW_POINTS;
    level_s /= SHADOW_WINDOW_POINTS;
    if (level_c < SILENT_LEVEL) return;   // silence tells nothing
    const double ratio = level_s / level_c, correlation = window_correlation(s);
    s.last_correlation = (float)correlation;
    s.last_ratio = (float)ratio;
    if (calibrate(s, correlation, ratio)) return;
    const bool healthy =
        correlation >= HEALTHY_CORRELATION && ratio >= HEALTHY_RATIO_LOW && ratio <= HEALTHY_RATIO_HIGH;
    if (s.active) {
        if (healthy) {
            if (s.strikes) --s.strikes;
        } else if (++s.strikes >= STRIKES_TO_DEGRADE) {
            degrade(s, correlation, ratio);
        }
        return;
    }
    if (!healthy) {
        s.healthy = 0;
    } else if (++s.healthy >= s.needed) {
        s.active = true;
        s.strikes = 0;
    }
}

}  // namespace

void spu_shadow_state_reset(SpuShadowState* s) {
    std::memset(s, 0, sizeof *s);
    s->gain = 1.0f;
    s->needed = 1;
}

void spu_shadow_compare(SpuShadowState* s, float c_l, float c_r, float sh_l, float sh_r) {
    s->env_c[0] += ENVELOPE_RATE * (std::fabs(c_l) - s->env_c[0]);
    s->env_c[1] += ENVELOPE_RATE * (std::fabs(c_r) - s->env_c[1]);
    s->env_s[0] += ENVELOPE_RATE * (std::fabs(sh_l) - s->env_s[0]);
    s->env_s[1] += ENVELOPE_RATE * (std::fabs(sh_r) - s->env_s[1]);
    if (++s->decimation < SHADOW_DECIMATION) return;
    s->decimation = 0;
    float* point = s->window[s->fill];
    point[0] = s->env_c[0];
    point[1] = s->env_c[1];
    point[2] = s->env_s[0];
    point[3] = s->env_s[1];
    if (++s->fill < SHADOW_WINDOW_POINTS) return;
    s->fill = 0;
    evaluate(*s);
}
