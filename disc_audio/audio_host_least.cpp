// Least form of host audio output until it is built: the stream is a real
// SDL playback device (so the audio thread, its start and its close are the
// real ones). The pump drains the SPU's output ring and, on the legacy push
// path, queues it; in pull mode the callback plays silence, since the
// resampler only validates its parameters and holds its two buffers.
#include "disc_audio/audio_host.h"

#include "disc_audio/spu.h"
#include "platform/env.h"

#include <SDL.h>
#include <cstring>
#include <new>

namespace {
SDL_AudioDeviceID s_device = 0;
double s_rate_stats[4] = {};
bool s_shadow = false;
}  // namespace

i32 audio_open_stream(const AudioStreamRequest* request, AudioObtainedSpec* obtained) {
    if (!request) return 0;
    audio_close_stream();
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = request->frequency;
    want.format = (SDL_AudioFormat)request->format;
    want.channels = request->channels;
    want.samples = request->samples;
    if (request->pull) {
        want.callback = request->callback;
        want.userdata = request->userdata;
    }
    SDL_AudioSpec have;
    SDL_zero(have);
    s_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (s_device == 0) return 0;
    if (obtained) *obtained = AudioObtainedSpec{have.freq, have.format, have.channels, have.samples};
    return 1;
}

i32 audio_resume_stream(i32) {
    if (s_device == 0) return -1;
    SDL_PauseAudioDevice(s_device, 0);
    return 0;
}

bool audio_stream_is_open(void) { return s_device != 0; }

void audio_clear_stream(void) {
    if (s_device) SDL_ClearQueuedAudio(s_device);
}

void audio_close_stream(void) {
    if (s_device == 0) return;
    SDL_CloseAudioDevice(s_device);   // waits for a running callback
    s_device = 0;
}

u32 audio_get_queued_bytes(void) { return s_device ? SDL_GetQueuedAudioSize(s_device) : 0; }

void audio_pull_callback(void*, u8* stream, int length) {
    if (stream && length > 0) std::memset(stream, 0, (size_t)length);
}

bool audio_is_legacy_path(void) {
    static int s_legacy = -1;
    if (s_legacy < 0) {
        std::string v;
        s_legacy = env_get("CORVANE_AUDIO_LEGACY", &v) && !v.empty() && v[0] != '0' ? 1 : 0;
    }
    return s_legacy != 0;
}

i32 audio_resampler_init(AudioResampler* state, const AudioResamplerParams* params) {
    if (!state || !params) return 0;
    audio_resampler_free(state);
    const AudioResamplerParams& p = *params;
    if (p.channels < 1 || p.channels > 8 || p.taps < 4 || (p.taps & 1) || p.phases < 16 || !(p.input_rate > 0.0) ||
        !(p.output_rate > 0.0))
        return 0;
    const double latency = p.latency_target_ms > 0.0 ? p.latency_target_ms : 0.0;
    // Room for twice the latency target at the input rate, at least a second.
    const u32 frames = (u32)(p.input_rate * (latency * 2.0 / 1000.0 > 1.0 ? latency * 2.0 / 1000.0 : 1.0));
    state->filter = new (std::nothrow) float[(size_t)p.taps * (size_t)p.phases]();
    state->ring = new (std::nothrow) float[(size_t)frames * (size_t)p.channels]();
    if (!state->filter || !state->ring) {
        audio_resampler_free(state);
        return 0;
    }
    state->params = p;
    state->ring_frames = frames;
    state->ready = true;
    return 1;
}

void audio_resampler_free(AudioResampler* state) {
    if (!state) return;
    delete[] state->filter;
    delete[] state->ring;
    state->filter = nullptr;
    state->ring = nullptr;
    state->ring_frames = 0;
    state->ready = false;
}

void audio_set_rate_stat(i32 index, double rate) {
    if (index >= 0 && index < 4) s_rate_stats[index] = rate;
}
double audio_get_rate_stat(i32 index) { return index >= 0 && index < 4 ? s_rate_stats[index] : 0.0; }
void audio_reset_meters(void) {}
void audio_pump(bool muted) {
    constexpr u32 k_max_frames = 2048;
    s16 frames[2 * k_max_frames];
    spu_catch_up();
    const u32 n = spu_read_output(frames, k_max_frames);
    if (n == 0 || !s_device || !audio_is_legacy_path()) return;
    if (muted) std::memset(frames, 0, sizeof frames);
    SDL_QueueAudio(s_device, frames, n * 2 * sizeof(s16));
}

void audio_spu_sample_tick(void) { spu_catch_up(); }
bool audio_pause_query(u64, u64, u64) { return false; }

void spu_set_shadow_enabled(bool on) { s_shadow = on; }
bool spu_shadow_requested(void) { return s_shadow; }
