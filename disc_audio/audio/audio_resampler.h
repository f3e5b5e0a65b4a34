// The host output's resampler: SPU frames (44,100 Hz) go into a float ring;
// the audio device pulls them out at its own rate through a windowed-sinc
// filter bank (32 taps, one phase per 1/32 of a sample, no interpolation
// between phases). The ratio is corrected continuously by a rate
// controller so that the ring stays near a target latency however the
// guest's clock and the device's drift apart.
//
// The writer (the audio pump, emulation thread) and the puller (the
// device's callback, audio thread) must not overlap: the pump takes the
// audio device lock, which the callback runs under.
#pragma once
#include "platform/types.h"

struct ResamplerConfig {
    i32 channels;              // 1 or 2
    double input_rate;         // Hz
    double output_rate;        // Hz
    i32 taps;                  // even, at least 4
    i32 phases;                // at least 16
    double target_ms;          // latency the controller holds the ring at
    double ring_floor_ms;      // the ring holds at least this much (and target + 40 ms)
    double kp;                 // proportional gain on the smoothed relative error
    double ki;                 // integral gain (per second)
    double max_correction;     // largest ratio correction either way
    double smoothing_ms;       // time constant of the error smoothing
    double slew_percent;       // largest change of the correction, percent per second
    double dead_band_ms;       // fills this close to the target count as no error
};

struct ResamplerStats {
    u64 underruns, overruns;
    double fill_ms, correction;
};

struct ResamplerState {
    ResamplerConfig config;
    i32 half;                  // taps / 2
    float* bank;               // phases x taps coefficients
    float* bank_wide;          // the same with each coefficient once per channel
    float* ring;               // (capacity + taps) x channels, interleaved; the
                               // first `taps` frames repeat after the end
    u32 capacity;              // frames
    u64 write;                 // frames written since start
    double read;               // position in input frames
    double step;               // input frames per output frame
    double smoothed, applied, integral;
    double fade;               // 0..1
    bool primed;               // the ring reached the target once
    float last[2];             // the last output frame
    ResamplerStats stats;
};

// Error codes of audio_resampler_init.
enum : int {
    RESAMPLER_OK = 0, RESAMPLER_NULL = 1, RESAMPLER_BAD_CHANNELS = 2, RESAMPLER_BAD_TAPS = 3,
    RESAMPLER_BAD_PHASES = 4, RESAMPLER_BAD_RATE = 5, RESAMPLER_NO_BANK = 6, RESAMPLER_NO_RING = 7,
};

// The built-in record: 2 channels, 48,000 Hz both ways, 32 taps and phases,
// 180 ms target, 280 ms floor, kp 0.02, no integral, 0.5 % correction,
// 75 ms smoothing, 0.75 %/s slew, 1 ms dead band.
void audio_resampler_default_config(ResamplerConfig* out);
// Builds the bank and the ring. `state` must be zeroed or released.
int  audio_resampler_init(ResamplerState* state, const ResamplerConfig* config);
void audio_resampler_free(ResamplerState* state);

// Appends 16-bit frames; a full ring drops its oldest frame for each new one.
void audio_resampler_write(ResamplerState* s, const s16* frames, u32 n);
// Produces n output frames of 16-bit samples (channels per frame).
void audio_resampler_pull(ResamplerState* s, s16* out, u32 n);
// The rate controller's part of a pull of n frames: fill, priming, the step.
void audio_resampler_control(ResamplerState* s, u32 n);

double audio_resampler_latency_ms(const ResamplerState* s);
void   audio_resampler_get_stats(const ResamplerState* s, ResamplerStats* out);
