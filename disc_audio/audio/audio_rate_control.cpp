// The resampler's rate controller. Each pull measures how much the ring
// holds against the target latency; the relative error, smoothed over
// about 75 ms and ignored within the dead band, drives a proportional (and
// optionally integral) correction of the resampling ratio. The correction
// is limited in size and in how fast it may move, so a drifting clock is
// followed without audible pitch steps.
#include "disc_audio/audio/audio_resampler.h"

namespace {

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void audio_resampler_control(ResamplerState* s, u32 n) {
    const ResamplerConfig& c = s->config;
    const double fill = audio_resampler_latency_ms(s);
    s->stats.fill_ms = fill;
    if (!s->primed && fill >= c.target_ms) s->primed = true;

    const double dt = clampd(n * 1000.0 / c.output_rate, 0.1, 100.0);   // ms of output
    const bool near = fill > c.target_ms - c.dead_band_ms && fill < c.target_ms + c.dead_band_ms;
    const double error = near || !(c.target_ms > 0) ? 0.0 : (fill - c.target_ms) / c.target_ms;
    s->smoothed += (error - s->smoothed) * dt / (c.smoothing_ms + dt);

    // The integral stops growing while the correction is pinned at its limit
    // in the error's own direction.
    const double max = c.max_correction;
    const double p = c.kp * s->smoothed + s->integral;
    const bool pinned = (p > max && s->smoothed >= 0) || (p < -max && s->smoothed <= 0);
    if (!pinned) s->integral = clampd(s->integral + s->smoothed * c.ki * dt / 1000.0, -max, max);

    const double wanted = clampd(p, -max, max);
    const double slew = c.slew_percent / 100.0 * dt / 1000.0;
    s->applied += clampd(wanted - s->applied, -slew, slew);
    s->step = (1.0 + s->applied) * c.input_rate / c.output_rate;
    s->stats.correction = s->applied;
}
