// The audio pump and the hooks around it.
#include "disc_audio/audio/audio_pump.h"

#include <algorithm>
#include <string>

#include "disc_audio/audio/audio_meters.h"
#include "disc_audio/audio/audio_resampler.h"
#include "disc_audio/audio/audio_stream.h"
#include "disc_audio/spu/spu.h"
#include "platform/env.h"
#include "core/exc/savestate_port.h"

namespace {

constexpr u32 LEGACY_BYTES_PER_SECOND = 44100 * 4;

s16 s_frames[AUDIO_PUMP_MAX_FRAMES][2];
// Written by the pump and drained by the audio callback, so the pump's write and the statistics
// reader take the stream lock around it.
ResamplerState s_resampler;
bool s_resampler_ready;
i32 s_host_mode;
bool s_flush_request;
i32 s_fade_left;          // fade-in frames still to apply
bool s_queued_before;     // legacy: something has been queued
u64 s_discarded, s_legacy_underruns;
int s_legacy = -1;        // CORVANE_AUDIO_LEGACY: -1 not read yet

// Gains are applied in single precision to each sample and truncated.
s16 scale(s16 v, float gain) { return (s16)(s32)(v * gain); }

void fade_in(s16 (*f)[2], u32 n) {
    if (s_fade_left <= 0) return;
    const u32 k = std::min<u32>((u32)s_fade_left, n);
    // The gain is worked out from the frames still to fade, so a fade carries on smoothly over
    // several pump calls. With half of AUDIO_FADE_IN_FRAMES left it resumes at 0.5.
    float gain = 1.0f - (float)s_fade_left / AUDIO_FADE_IN_FRAMES;
    for (u32 i = 0; i < k; ++i, gain += 1.0f / AUDIO_FADE_IN_FRAMES) {
        f[i][0] = scale(f[i][0], gain);
        f[i][1] = scale(f[i][1], gain);
    }
    s_fade_left -= (i32)k;
}

i32 s_master_volume = 100;   // 0..100, set by the volume hotkeys

void master_volume(s16 (*f)[2], u32 n) {
    const i32 volume = s_master_volume;
    if (volume >= 100) return;
    // At volume 50 the gain is 0.5, and a sample of -101 becomes -50, as the cast truncates
    // towards zero.
    const float gain = (float)volume / 100.0f;
    for (u32 i = 0; i < n; ++i) {
        f[i][0] = scale(f[i][0], gain);
        f[i][1] = scale(f[i][1], gain);
    }
}

// Before the catch-up, on the legacy path: a dry queue after earlier
// frames is an underrun; a backed-up one takes nothing this time.
bool legacy_may_queue(i32* queued_ms) {
    // The level is converted from bytes to milliseconds: 17640 bytes are 100 ms. The product is
    // taken in 64 bits because it would overflow 32 bits above about 4.29 million bytes.
    const u32 queued = audio_get_queued_bytes();
    *queued_ms = (i32)((u64)queued * 1000 / LEGACY_BYTES_PER_SECOND);
    // Without s_queued_before, the empty queue at start-up would count as an underrun.
    if (queued == 0 && s_queued_before) {
        ++s_legacy_underruns;
        audio_trace_event(AUDIO_TRACE_UNDERRUN, 0, 0);
    }
    if (queued < AUDIO_LEGACY_BACKED_UP) return true;
    audio_trace_event(AUDIO_TRACE_BACKUP, (i32)queued, (i32)AUDIO_LEGACY_BACKED_UP);
    return false;
}

void deliver(u32 n, i32 queued_ms) {
    if (!audio_is_legacy_path()) {
        // The write and the latency reading share one hold of the lock, so the level traced below
        // belongs to this write and replaces the value passed in.
        audio_lock_stream();
        audio_resampler_write(&s_resampler, &s_frames[0][0], n);
        queued_ms = (i32)audio_resampler_latency_ms(&s_resampler);
        audio_unlock_stream();
    } else {
        // The host meter is fed here on the legacy path only; on the pull path audio_pull_callback
        // feeds it with the resampled frames.
        audio_meter_feed(AUDIO_METER_HOST, &s_frames[0][0], n);
        audio_put_samples(s_frames, n * 4);
        s_queued_before = true;
    }
    audio_trace_event(AUDIO_TRACE_PUMP, (i32)n, queued_ms);
}

}  // namespace

// Catches the SPU up, then takes its waiting frames and plays or drops them. A nonzero low byte of
// mode discards: the frames are still read, so they do not pile up, but only counted.
void audio_pump(u32 mode) {
    const bool discard = (mode & 0xFF) != 0, legacy = audio_is_legacy_path();
    bool may_queue = true;
    i32 queued_ms = 0;
    if (!discard) {
        if (legacy && audio_stream_is_open()) may_queue = legacy_may_queue(&queued_ms);
        else if (!legacy) may_queue = s_resampler_ready;
    }
    spu_catch_up();
    if (s_flush_request) {   // the frames before a state load belong to another timeline
        // Flushing after the catch-up also removes whatever that call has just added.
        spu_flush_output();
        s_flush_request = false;
        if (legacy) audio_clear_stream();
        return;
    }
    u32 n = spu_output_available();
    if (n == 0) return;
    if (n > AUDIO_PUMP_MAX_FRAMES) {   // keep the newest: the oldest are too late to play
        spu_drop_output(n - AUDIO_PUMP_MAX_FRAMES);
        n = AUDIO_PUMP_MAX_FRAMES;
    }
    spu_read_output(&s_frames[0][0], n);
    if (discard) {
        s_discarded += n;
        return;
    }
    // The frames have already been taken from the SPU, so they are lost here, not kept for the
    // next call. A pending fade-in does not advance over them.
    if (!may_queue || !audio_stream_is_open()) return;
    fade_in(s_frames, n);
    master_volume(s_frames, n);
    deliver(n, queued_ms);
}

void audio_host_hook(void) {
    const i32 mode = s_host_mode;
    if (mode == AUDIO_HOST_PUMP_OWNS) return;
    // Turbo still pumps, but in discard mode, so the SPU keeps up while nothing is played.
    audio_pump(mode == AUDIO_HOST_TURBO ? 1 : 0);
}

bool audio_pause_query(u64, u64, u64) {
    return rollback_selfcheck_is_busy() || s_host_mode == AUDIO_HOST_PUMP_OWNS || netplay_is_resimulating();
}

void audio_pull_callback(void*, u8* buffer, i32 bytes) {
    if (!buffer || bytes <= 0) return;
    const u32 frames = (u32)bytes / 4;
    s16* out = reinterpret_cast<s16*>(buffer);
    // Until the ready flag is set the resampler must not be touched, and the device still needs a
    // filled buffer, so it gets silence. These frames are not metered.
    if (!s_resampler_ready) {
        std::fill(buffer, buffer + bytes, (u8)0);
        return;
    }
    audio_resampler_pull(&s_resampler, out, frames);
    // Clears a tail shorter than a frame: 4098 bytes hold 1024 frames and leave 2 bytes.
    std::fill(buffer + frames * 4, buffer + bytes, (u8)0);
    audio_meter_feed(AUDIO_METER_HOST, out, frames);
}

bool audio_is_legacy_path(void) {
    if (s_legacy < 0) {
        std::string v;
        // Read once and cached, as each pump call asks. Unset, empty or starting with 0 selects
        // the pull path, so "01" does too.
        s_legacy = env_get("CORVANE_AUDIO_LEGACY", &v) && !v.empty() && v[0] != '0' ? 1 : 0;
    }
    return s_legacy != 0;
}

void audio_reread_legacy_setting(void) { s_legacy = -1; }

void audio_set_host_mode(i32 mode) { s_host_mode = mode; }
i32 audio_get_host_mode(void) { return s_host_mode; }
void audio_request_flush(void) { s_flush_request = true; }
void audio_set_fade_in_frames(i32 frames) { s_fade_left = frames < 0 ? 0 : frames; }

ResamplerState* audio_output_resampler(void) { return &s_resampler; }
void audio_set_resampler_ready(bool ready) { s_resampler_ready = ready; }
bool audio_resampler_ready(void) { return s_resampler_ready; }

void audio_get_output_stats(ResamplerStats* out) {
    if (!out) return;
    audio_lock_stream();
    audio_resampler_get_stats(&s_resampler, out);
    audio_unlock_stream();
}

u64 audio_discarded_frames(void) { return s_discarded; }
u64 audio_legacy_underruns(void) { return s_legacy_underruns; }

// Leaves the resampler, its ready flag, the cached path choice and the master volume as they are.
void audio_pump_reset(void) {
    s_host_mode = AUDIO_HOST_NORMAL;
    s_flush_request = false;
    s_fade_left = 0;
    s_queued_before = false;
    s_discarded = s_legacy_underruns = 0;
}

void audio_set_master_volume(i32 volume) { s_master_volume = volume < 0 ? 0 : volume > 100 ? 100 : volume; }
i32 audio_get_master_volume(void) { return s_master_volume; }
