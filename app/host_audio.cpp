/*
 * Opens the SDL audio stream and connects it to the SPU's sound in one of two ways. On the pull
 * path the device callback draws from the shared resampler; the legacy path opens the stream
 * without a callback and leaves the resampler alone. Stopping closes the stream before freeing the
 * resampler, and the getters report the state kept here.
 */
#include "app/host_audio.h"

#include "app/run_options.h"
#include "core/time/vblank.h"
#include "disc_audio/audio_host.h"
#include "disc_audio/spu.h"

#include <SDL.h>

namespace {
AudioResampler s_resampler{};
bool s_stream_open = false;
bool s_fallback = false;
i32 s_device_rate = 0;

constexpr i32 k_spu_rate = 44100;
// The resampler's rate-control constants, in the order of its parameter record.
constexpr double k_rate_control[9] = {280.0, 0.02, 0.0, 0.005, 75.0, 0.75, 1.0, 12.0, 235.0};
}  // namespace

void host_audio_register() {
    audio_reset_meters();
    clock_set_spu_sample_callback(audio_spu_sample_tick);
    audio_set_pause_query(audio_pause_query);
    audio_pump(false);
}

void host_audio_start(const RunOptions& o) {
    audio_reset_meters();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    const bool pull = !audio_is_legacy_path();
    AudioStreamRequest request{o.audio_frequency, AUDIO_FORMAT_S16LE, 2, 1024, pull ? 1 : 0,
                               pull ? audio_pull_callback : nullptr, &s_resampler};
    AudioObtainedSpec obtained{};
    // Failure leaves s_stream_open false, so the later stop skips the device calls.
    if (!audio_open_stream(&request, &obtained)) return;
    s_stream_open = true;
    if (pull) {
        AudioResamplerParams p{};
        p.channels = 2;
        p.input_rate = k_spu_rate;
        // Uses the rate the device really opened with, which may differ from the requested one.
        p.output_rate = obtained.frequency;
        p.taps = 32;
        p.phases = 512;
        p.latency_target_ms = o.audio_buffer_ms;
        for (int i = 0; i < 9; ++i) p.rate_control[i] = k_rate_control[i];
        // A failed set-up only raises the fallback flag; the stream is still resumed below.
        if (!audio_resampler_init(&s_resampler, &p)) s_fallback = true;
    }
    s_device_rate = obtained.frequency;
    audio_set_rate_stat(2, obtained.frequency);
    audio_resume_stream(obtained.frequency);
}

void host_audio_stop() {
    // The stream goes first: its callback reads the resampler until the
    // device is closed.
    if (s_stream_open) {
        audio_clear_stream();
        audio_close_stream();
        s_stream_open = false;
        s_device_rate = 0;
    }
    // Checks the buffers as well as the ready flag, so a partly built resampler is also freed.
    if (s_resampler.ready || s_resampler.filter || s_resampler.ring) audio_resampler_free(&s_resampler);
}

bool host_audio_stream_open() { return s_stream_open; }
bool host_audio_resampler_ready() { return s_resampler.ready; }
bool host_audio_fallback() { return s_fallback; }
i32 host_audio_device_rate() { return s_device_rate; }
