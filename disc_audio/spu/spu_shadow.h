// The optional floating-point shadow mixer beside the SPU's integer mix.
//
// While it is switched on the mixer records, per output sample, what every
// active voice contributes (four neighbouring decoded samples, the position
// between them, envelope level and volumes). The shadow re-mixes the voices
// in single precision with cubic interpolation (no reverb, no CD audio),
// compares the loudness envelope of its mix with the integer mix's over
// windows of 65,536 samples, and replaces the integer output only while the
// two agree. When they stop agreeing it goes back to the integer mix and
// says so once on standard error.
#pragma once
#include "platform/types.h"

// Start-up passes the configured switch (before spu_reset); the decision
// is made again at the next question.
void spu_set_shadow_enabled(bool on);
bool spu_shadow_requested(void);   // the switch start-up passed
// The decision, made once and cached: PSX_AUDIO_SHADOW when set (on when it
// starts with O, T, Y, o, t, y or 1), otherwise the configured switch. The
// mixer asks at the start of every chunk.
bool spu_shadow_is_enabled(void);
void spu_shadow_reset(void);   // spu_reset: the comparator back to its start
// A finished chunk of the integer mix (interleaved left, right), which the
// shadow replaces by its own mix while it is in use. Nothing when off.
void spu_shadow_process(s16* frames, u32 count);

struct SpuShadowStatus {
    bool enabled;          // switched on
    bool active;           // its mix is the output
    u32 degradations;
    float correlation;     // of the last evaluated window
    float gain;            // the level calibration applied to the shadow
};
void spu_shadow_get_status(SpuShadowStatus* out);
