// Host audio output as start-up, the frame pump and shutdown use it: one
// playback device on the host's default output. On the pull path SDL's
// audio thread takes the SPU's frames through the windowed-sinc resampler
// from a ring the audio pump fills; on the legacy path (CORVANE_AUDIO_LEGACY)
// the pump queues them on the device itself.
//
// Start-up, in order: SDL's audio subsystem; audio_open_stream (the legacy
// path asks for the SPU's own 44,100 Hz, the pull path for the configured
// rate); on the pull path audio_resampler_init on audio_output_resampler()
// from the SPU's rate to the obtained one, and audio_set_resampler_ready
// when it succeeded; audio_resume_stream; then, in every run, headless too:
// audio_reset_meters, clock_set_spu_sample_callback(audio_host_hook),
// audio_set_pause_query(audio_pause_query) and audio_pump(0) once.
// Shutdown: audio_clear_stream, audio_close_stream, then the resampler.
#pragma once
#include "disc_audio/audio/audio_meters.h"
#include "disc_audio/audio/audio_pump.h"
#include "disc_audio/audio/audio_resampler.h"
#include "disc_audio/audio/audio_stream.h"
#include "disc_audio/spu/spu_shadow.h"

constexpr i32 AUDIO_SPU_RATE = 44100;   // Hz of the SPU's frames
