// The audio pump: moves the SPU's output frames to the host device, once
// per VBlank and (while the SPU interrupt is enabled) at every 768-cycle
// sample event. It catches the SPU up, takes at most 2,048 frames, applies
// a pending fade-in and the menu's master volume, and writes them into the
// resampler ring (pull path) or queues them on the device (legacy path).
// Without a device the frames are still taken, so the SPU ring drains and
// the emulation runs on silently.
//
// Emulation thread, except audio_pull_callback (the device's audio thread).
#pragma once
#include "platform/types.h"

struct ResamplerState;
struct ResamplerStats;

constexpr u32 AUDIO_PUMP_MAX_FRAMES = 2048;
constexpr u32 AUDIO_FADE_IN_FRAMES = 1764;          // 40 ms at 44,100 Hz
constexpr u32 AUDIO_LEGACY_BACKED_UP = 35281;       // queued bytes: above 200 ms

// Pumps once; a nonzero low byte of `mode` discards the frames (the frame
// pump's turbo sink).
void audio_pump(u32 mode);
// Registered with the event clock: pumps unless the frame pump handles the
// audio itself (host mode 1), discarding in host mode 2.
void audio_host_hook(void);
// Registered as the SPU's pause query: withhold samples while the
// self-check is busy, a netplay re-simulation runs or the host mode is 1.
bool audio_pause_query(u64 elapsed_cycles, u64 samples, u64 start_cycle);
// The device's pull callback: bytes / 4 stereo frames from the resampler,
// or silence while it is not ready.
void audio_pull_callback(void* user, u8* buffer, i32 bytes);

// CORVANE_AUDIO_LEGACY, read once: set, non-empty and not starting with
// '0' selects the legacy push path.
bool audio_is_legacy_path(void);
void audio_reread_legacy_setting(void);   // tests: read the variable again

// What the host frame pump sets.
enum : i32 { AUDIO_HOST_NORMAL = 0, AUDIO_HOST_PUMP_OWNS = 1, AUDIO_HOST_TURBO = 2 };
void audio_set_host_mode(i32 mode);
i32  audio_get_host_mode(void);
void audio_request_flush(void);             // after a state load or self-check restore
void audio_set_fade_in_frames(i32 frames);  // after an interruption (1,764)

// The output's resampler, its ready flag (set by start-up after a good
// init) and a consistent copy of its statistics.
ResamplerState* audio_output_resampler(void);
void audio_set_resampler_ready(bool ready);
bool audio_resampler_ready(void);
void audio_get_output_stats(ResamplerStats* out);

// Counters of the pump: frames discarded in turbo mode, legacy underruns.
u64 audio_discarded_frames(void);
u64 audio_legacy_underruns(void);
// Start-up state of the pump (tests): no fade, no flush, counters 0.
void audio_pump_reset(void);
// Master volume 0..100 (100 at start): the pump scales by volume / 100.
void audio_set_master_volume(i32 volume);   // clamped
i32  audio_get_master_volume(void);
