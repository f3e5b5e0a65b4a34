// Audio level meters and the audio trace counters, for diagnostics.
//
// Four meters count stereo frames, frames with a nonzero sample, frames
// with a sample louder than 256, and the peak magnitude: 0 the SPU output,
// 1 the CD audio the drive pushes, 2 what goes to the host, 3 the SPU's
// voice mix before CD audio and reverb. Meter 2 is fed on SDL's audio
// thread on the pull path and is kept under a lock; the others and the
// trace belong to the emulation thread.
#pragma once
#include "platform/types.h"

enum AudioMeterId : u32 { AUDIO_METER_SPU = 0, AUDIO_METER_CD = 1, AUDIO_METER_HOST = 2, AUDIO_METER_VOICES = 3 };
constexpr u32 AUDIO_METERS = 4;

// Trace event kinds.
enum AudioTraceKind : u32 {
    AUDIO_TRACE_DMA = 1,        // a DMA channel 4 transfer (value: words, maximum: 1 towards the SPU)
    AUDIO_TRACE_PUMP = 2,       // a pump call that moved audio (maximum: the queue level, ms)
    AUDIO_TRACE_BACKUP = 3,     // the legacy stream was backed up; new frames dropped
    AUDIO_TRACE_UNDERRUN = 4,   // the legacy stream ran dry
    AUDIO_TRACE_MUTE = 5,       // the frame pump muted (its turbo sink) or faded out
    AUDIO_TRACE_FADE_IN = 6,    // the frame pump armed a fade-in
};
constexpr u32 AUDIO_TRACE_KINDS = 8;   // kinds 0..7; others count under 0

struct AudioLevelMeter {
    u64 frames, nonzero_frames, loud_frames;
    u32 peak;
};

struct AudioMeterSnapshot {
    AudioLevelMeter meter[AUDIO_METERS];
    u64 events_by_kind[AUDIO_TRACE_KINDS];
    u64 events;
    i32 queue_max, queue_min;   // of the pump's reports; both 0 before the first
    u32 frame;                  // the trace frame number
};

void audio_meter_feed(u32 meter, const s16* frames, u32 n);         // interleaved left, right
void audio_meter_feed_words(u32 meter, const u32* frames, u32 n);   // left in the low half
void audio_meter_feed_sums(u32 meter, const s32* left, const s32* right, u32 n);
void audio_meter_feed_silence(u32 meter, u32 n);
void audio_reset_meters(void);
void audio_snapshot_meters(AudioMeterSnapshot* out);

void audio_trace_event(u32 kind, i32 value, i32 maximum);
void audio_set_trace_frame(u32 frame);

// Rates kept for reports (start-up stores the device rate at index 2).
void   audio_set_rate_stat(i32 index, double rate);   // index 0..3
double audio_get_rate_stat(i32 index);
