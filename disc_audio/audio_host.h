// Host audio output as start-up, the frame pump and shutdown use it: one
// playback stream on the platform's default device. In pull mode SDL's
// audio thread takes samples through the windowed-sinc resampler from a
// ring the emulation thread fills; on the legacy path (CORVANE_AUDIO_LEGACY)
// the emulation thread queues samples itself.
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_FORMAT_S16LE = 0x8010;   // signed 16-bit little-endian

typedef void (*AudioPullCallback)(void* userdata, u8* stream, int length);

struct AudioStreamRequest {
    i32 frequency;               // Hz
    u32 format;                  // AUDIO_FORMAT_S16LE
    u8 channels;                 // 2
    u16 samples;                 // sample frames per device buffer
    i32 pull;                    // nonzero: the callback pulls
    AudioPullCallback callback;  // the pull callback (pull mode only)
    void* userdata;
};
struct AudioObtainedSpec {
    i32 frequency;
    u32 format;
    u8 channels;
    u16 samples;
};

// Opens the default playback stream, paused; nonzero on success with what
// the device gave. A stream already open is closed first.
i32 audio_open_stream(const AudioStreamRequest* request, AudioObtainedSpec* obtained);
i32 audio_resume_stream(i32 rate);   // starts playback: 0, or -1 without a stream
bool audio_stream_is_open(void);
void audio_clear_stream(void);       // drops all queued audio
void audio_close_stream(void);       // destroys the stream; its callback has stopped on return
u32 audio_get_queued_bytes(void);
// The pull callback main names in its request; userdata is the resampler.
void audio_pull_callback(void* userdata, u8* stream, int length);
bool audio_is_legacy_path(void);     // CORVANE_AUDIO_LEGACY, read once

// The resampler between the SPU's 44,100 Hz and the device rate.
struct AudioResamplerParams {
    i32 channels;
    double input_rate, output_rate;  // Hz
    i32 taps, phases;
    double latency_target_ms;
    double rate_control[9];          // the rate controller's constants, in record order
};
struct AudioResampler {
    AudioResamplerParams params;
    float* filter;                   // taps x phases coefficients
    float* ring;                     // input ring, channels x frames
    u32 ring_frames;
    bool ready;
};
// 0 on failure (bad channels, odd or small taps, fewer than 16 phases,
// non-positive rates, allocation failure); the state is then not ready.
i32 audio_resampler_init(AudioResampler* state, const AudioResamplerParams* params);
// Frees both buffers; a second call finds nothing to free.
void audio_resampler_free(AudioResampler* state);

void audio_set_rate_stat(i32 index, double rate);   // index 0..3, for reports
double audio_get_rate_stat(i32 index);
void audio_reset_meters(void);
// The per-frame pump (the frame pump calls it; start-up primes it once):
// the SPU brought up to date and up to 2,048 stereo frames taken from it.
void audio_pump(bool muted);

// The SPU sample callback the guest clock drives every 768 cycles, and the
// query start-up registers with the SPU (audio_set_pause_query, spu.h)
// whether its samples are to be withheld.
void audio_spu_sample_tick(void);
bool audio_pause_query(u64 elapsed_cycles, u64 samples, u64 start_cycle);

// The SPU's floating-point shadow mixer switch (start-up sets it from the
// configuration before the SPU reset).
void spu_set_shadow_enabled(bool on);
bool spu_shadow_requested(void);
