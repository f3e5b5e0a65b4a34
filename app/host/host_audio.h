// The host side of sound at start-up and shutdown: the SPU sample callback
// and the pause query registered with the guest clock and the SPU, the
// playback stream and, in pull mode, its resampler.
#pragma once
#include "platform/types.h"

struct RunOptions;

// Meters reset, callbacks registered, the pump primed once (every run,
// headless ones included).
void host_audio_register();
// Opens and starts the stream (windowed runs) at the settings' frequency;
// the game configuration's buffer_ms is the resampler's latency target. A
// failed start leaves the run without sound.
void host_audio_start(const RunOptions& o);
// Shutdown: the stream (queued audio dropped, destroyed), then the
// resampler's buffers. A second call finds both gone.
void host_audio_stop();

bool host_audio_stream_open();
bool host_audio_resampler_ready();
bool host_audio_fallback();     // the resampler could not be set up
i32 host_audio_device_rate();   // 0 without a stream
