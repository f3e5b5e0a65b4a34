// Windowed-sinc resampler over a float ring. Each output frame takes the
// `taps` input frames around the read position, weighted by the bank phase
// nearest to the position's fraction. While the ring has not yet reached
// the target once, or runs dry, the last frame is held and faded out over
// 3 ms; it fades back in as frames arrive.
#include "disc_audio/audio/audio_resampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double CUTOFF = 0.92;            // of the lower Nyquist frequency
constexpr double FADE_SECONDS = 0.003;
constexpr double MAX_RING_FRAMES = 1 << 26;
constexpr size_t MAX_BANK_FLOATS = (size_t)1 << 26;

// Blackman window over -half..half.
double window(double x, double half) {
    const double u = x / half;
    if (std::fabs(u) >= 1) return 0;
    return 0.42 - 0.5 * std::cos(PI * (u + 1)) + 0.08 * std::cos(2 * PI * (u + 1));
}

void build_bank(ResamplerState* s) {
    const ResamplerConfig& c = s->config;
    const double fc = c.output_rate < c.input_rate ? CUTOFF * c.output_rate / c.input_rate : CUTOFF;
    std::vector<double> coef((size_t)c.taps);
    for (i32 i = 0; i < c.phases; ++i) {
        double sum = 0;
        for (i32 j = 0; j < c.taps; ++j) {
            const double x = j - s->half + 1 - (double)i / c.phases;
            const double sinc = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(PI * x * fc) / (PI * x * fc);
            coef[j] = window(x, s->half) * sinc * fc;
            sum += coef[j];
        }
        float* row = s->bank + (size_t)i * c.taps;
        for (i32 j = 0; j < c.taps; ++j) {
            row[j] = (float)(sum > 1e-12 ? coef[j] / sum : coef[j]);
            for (i32 ch = 0; ch < c.channels; ++ch)
                s->bank_wide[((size_t)i * c.taps + j) * c.channels + ch] = row[j];
        }
    }
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Rounded to the nearest step (halves away from zero).
s16 to_s16(float v) {
    const float x = clampf(v * 32768.0f, -32768.0f, 32767.0f);
    return (s16)(s32)(x < 0 ? x - 0.5f : x + 0.5f);
}

// One output frame from the ring, `start` the ring slot of the first tap.
// Eight taps a round into separate partial sums keep the additions
// independent (and in vector registers).
template <int CH>
void convolve(const ResamplerState* s, u32 start, i32 phase, float* out) {
    const i32 taps = s->config.taps;
    const float* b = s->bank_wide + (size_t)phase * taps * CH;
    const float* r = s->ring + (size_t)start * CH;
    constexpr int ROUND = 8 * CH;
    float acc[ROUND] = {};
    i32 k = 0;
    for (; k + 8 <= taps; k += 8, b += ROUND, r += ROUND)
        for (int m = 0; m < ROUND; ++m) acc[m] += b[m] * r[m];
    for (; k < taps; ++k, b += CH, r += CH)
        for (int ch = 0; ch < CH; ++ch) acc[ch] += b[ch] * r[ch];
    for (int ch = 0; ch < CH; ++ch) {
        float sum = 0;
        for (int m = ch; m < ROUND; m += CH) sum += acc[m];
        out[ch] = sum;
    }
}

template <int CH>
void pull_frames(ResamplerState* s, s16* out, u32 n) {
    const double fade_step = 1.0 / (FADE_SECONDS * s->config.output_rate);
    const i32 phases = s->config.phases;
    // The ring slot of the first tap follows the read position's whole part.
    double base = std::floor(s->read);
    u32 start = (u32)(((u64)base + 1 - (u64)s->half) % s->capacity);
    for (u32 i = 0; i < n; ++i, out += CH) {
        if (s->primed && base + s->half < (double)s->write) {
            i32 phase = (i32)(phases * (s->read - base));
            if (phase > phases - 1) phase = phases - 1;
            convolve<CH>(s, start, phase, s->last);
            s->read += s->step;
            const double next = std::floor(s->read);
            start += (u32)(next - base);
            if (start >= s->capacity) start -= s->capacity;
            base = next;
            s->fade = s->fade + fade_step > 1 ? 1 : s->fade + fade_step;
        } else {   // nothing to play: hold the last frame and fade it out
            s->fade = s->fade - fade_step < 0 ? 0 : s->fade - fade_step;
            if (s->primed) ++s->stats.underruns;
        }
        const float gain = (float)s->fade;
        for (int ch = 0; ch < CH; ++ch) out[ch] = to_s16(s->last[ch] * gain);
    }
}

}  // namespace

void audio_resampler_default_config(ResamplerConfig* out) {
    if (!out) return;
    *out = ResamplerConfig{2, 48000, 48000, 32, 32, 180, 280, 0.02, 0, 0.005, 75, 0.75, 1};
}

int audio_resampler_init(ResamplerState* s, const ResamplerConfig* c) {
    if (!s || !c) return RESAMPLER_NULL;
    if (c->channels != 1 && c->channels != 2) return RESAMPLER_BAD_CHANNELS;
    if (c->taps < 4 || (c->taps & 1)) return RESAMPLER_BAD_TAPS;
    if (c->phases < 16) return RESAMPLER_BAD_PHASES;
    if (!(c->input_rate > 0) || !(c->output_rate > 0)) return RESAMPLER_BAD_RATE;
    audio_resampler_free(s);
    *s = ResamplerState{};
    s->config = *c;
    s->half = c->taps / 2;
    const size_t coefficients = (size_t)c->phases * c->taps;
    if (coefficients * c->channels <= MAX_BANK_FLOATS) {
        s->bank = new (std::nothrow) float[coefficients];
        s->bank_wide = new (std::nothrow) float[coefficients * c->channels];
    }
    if (!s->bank || !s->bank_wide) {
        audio_resampler_free(s);
        return RESAMPLER_NO_BANK;
    }
    const double ms = std::fmax(c->target_ms + 40, c->ring_floor_ms);
    const double frames = std::floor(ms * c->input_rate / 1000) + c->taps + 2;
    if (frames <= MAX_RING_FRAMES) {
        s->capacity = (u32)frames;
        s->ring = new (std::nothrow) float[((size_t)s->capacity + c->taps) * c->channels]();
    }
    if (!s->ring) {
        audio_resampler_free(s);
        return RESAMPLER_NO_RING;
    }
    build_bank(s);
    s->read = s->half - 1;
    s->step = c->input_rate / c->output_rate;
    return RESAMPLER_OK;
}

void audio_resampler_free(ResamplerState* s) {
    if (!s) return;
    delete[] s->bank;
    delete[] s->bank_wide;
    delete[] s->ring;
    s->bank = s->bank_wide = s->ring = nullptr;
    s->capacity = 0;
}

void audio_resampler_write(ResamplerState* s, const s16* frames, u32 n) {
    if (!s || !s->ring || !frames) return;
    const i32 ch = s->config.channels, taps = s->config.taps;
    for (u32 i = 0; i < n; ++i, frames += ch) {
        if ((double)s->write - s->read >= (double)s->capacity - 1) {   // full: drop the oldest
            s->read += 1;
            ++s->stats.overruns;
        }
        const u32 slot = (u32)(s->write % s->capacity);
        for (i32 c = 0; c < ch; ++c) {
            const float v = frames[c] * (1.0f / 32768);
            s->ring[(size_t)slot * ch + c] = v;
            // The first frames repeat after the end, so a filter never wraps.
            if (slot < (u32)taps) s->ring[((size_t)s->capacity + slot) * ch + c] = v;
        }
        ++s->write;
    }
}

void audio_resampler_pull(ResamplerState* s, s16* out, u32 n) {
    if (!s || !out || n == 0) return;
    if (!s->ring) {
        std::memset(out, 0, (size_t)n * (s->config.channels == 1 ? 1 : 2) * sizeof(s16));
        return;
    }
    audio_resampler_control(s, n);
    if (s->config.channels == 2) pull_frames<2>(s, out, n);
    else pull_frames<1>(s, out, n);
}

double audio_resampler_latency_ms(const ResamplerState* s) {
    if (!s || !(s->config.input_rate > 0)) return 0;
    const double held = (double)s->write - s->read;
    return held > 0 ? held * 1000 / s->config.input_rate : 0;
}

void audio_resampler_get_stats(const ResamplerState* s, ResamplerStats* out) {
    if (s && out) *out = s->stats;
}
