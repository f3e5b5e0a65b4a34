#include "app/host/host_audio.h"

#include "app/options/run_options.h"
#include "core/time/vblank.h"
#include "disc_audio/audio/audio_host.h"
#include "disc_audio/spu/spu.h"

#include <SDL.h>

namespace {
bool s_stream_open = false;
bool s_fallback = false;
i32 s_device_rate = 0;
}  // namespace

void host_audio_register() {
    audio_reset_meters();
    clock_set_spu_sample_callback(audio_host_hook);
    audio_set_pause_query(audio_pause_query);
    audio_pump(0);
}

void host_audio_start(const RunOptions& o) {
    audio_reset_meters();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    const bool pull = !audio_is_legacy_path();
    // The legacy path queues the SPU's frames as they are: they are declared
    // at their own rate and SDL converts them to the device.
    AudioStreamRequest request{pull ? o.audio_frequency : AUDIO_SPU_RATE, AUDIO_FORMAT_S16LE, 2, 1024, pull ? 1 : 0,
                               pull ? audio_pull_callback : nullptr, nullptr};
    AudioObtainedSpec obtained{};
    if (!audio_open_stream(&request, &obtained)) return;
    s_stream_open = true;
    if (pull) {
        ResamplerConfig c;
        audio_resampler_default_config(&c);   // 32 taps and phases, the rate controller's constants
        c.input_rate = AUDIO_SPU_RATE;
        c.output_rate = obtained.frequency;
        c.target_ms = o.audio_buffer_ms;
        const bool ready = audio_resampler_init(audio_output_resampler(), &c) == RESAMPLER_OK;
        audio_set_resampler_ready(ready);
        s_fallback = !ready;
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
    audio_set_resampler_ready(false);
    audio_resampler_free(audio_output_resampler());
}

bool host_audio_stream_open() { return s_stream_open; }
bool host_audio_resampler_ready() { return audio_resampler_ready(); }
bool host_audio_fallback() { return s_fallback; }
i32 host_audio_device_rate() { return s_device_rate; }
