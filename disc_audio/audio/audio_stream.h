// The host audio device: one playback device per process on the host's
// default output, signed 16-bit stereo. On the pull path the device's audio
// thread asks a callback for bytes; on the legacy path the emulation thread
// queues frames. The format asked for is what the callback or the queue
// delivers; SDL converts to the device itself, so what is obtained is what
// was asked for.
//
// Host-facing: the only SDL audio calls of the program are behind this.
#pragma once
#include "platform/types.h"

constexpr u32 AUDIO_FORMAT_S16LE = 0x8010;   // signed 16-bit little-endian

// Fills `length` bytes of output (on the audio thread, device locked).
typedef void (*AudioPullCallback)(void* userdata, u8* stream, int length);

struct AudioStreamRequest {
    i32 frequency;               // Hz of the frames delivered
    u32 format;                  // AUDIO_FORMAT_S16LE
    u8 channels;                 // 2
    u16 samples;                 // device buffer in frames (a request)
    i32 pull;                    // nonzero: the callback pulls
    AudioPullCallback callback;  // pull path only
    void* userdata;
};
struct AudioObtainedSpec {
    i32 frequency;
    u32 format;
    u8 channels;
    u16 samples;
};

// Opens the default playback device, paused; 0 when it fails or one is
// already open (which stays as it is), else the device id.
u32  audio_open_stream(const AudioStreamRequest* request, AudioObtainedSpec* obtained);
i32  audio_resume_stream(i32 rate);   // starts playback: 0, or -1 (no device, or it would not start)
void audio_close_stream(void);        // its callback has stopped on return
void audio_clear_stream(void);        // drops everything queued
bool audio_stream_is_open(void);
u32  audio_get_queued_bytes(void);    // 0 without a device
int  audio_put_samples(const void* data, u32 bytes);   // queues (legacy path): 0 or -1
// Guard what the pull callback reads against the emulation thread.
void audio_lock_stream(void);
void audio_unlock_stream(void);
