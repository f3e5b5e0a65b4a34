// What the temporal-blending room shares between its files: the settings
// that switch blending and choose its rates and mode, and the history of
// captures that every reset forgets. The thread holding the OpenGL context
// (the settings are written on the emulation thread, which holds it while
// blending runs: render-thread mode is not entered then).
#pragma once
#include <GL/glcorearb.h>

#include "present/blend/blend_cadence.h"

struct BlendState {
    // Settings.
    i32 enabled;
    i32 diag;              // PSX_GL_INTERP_DIAG: the pump prints its cadence
    double present_hz;     // presents per second while on, else 0
    double guest_hz;       // captures per second while on, else 0
    i32 adaptive;          // mode 1: the motion-safe mix
    i32 hold;              // mode 2: every blended present shows the newest capture
    i32 suspended;         // the current presents must not be blended
    // History (present_blend_reset).
    i32 sources;                         // captures since the reset: 0, 1 or 2
    i32 image_width, image_height;       // size of the captures
    i32 source_width, source_height;     // scaled size of the last capture's source
    i32 last_kind;                       // 0 display image, 1 wide image, -1 none
    BlendCadence cadence;
    double alpha_from, alpha_to;         // weight range of the current interval
    // The capture's own memory.
    i32 current_slot, previous_slot;     // history textures of the newest and the older capture
    bool last_fixed_4_3, last_linear;    // of the last capture; the blend present reads them
    u64 captures, blend_presents;        // totals, for the cadence report
};
BlendState& blend_state();

// The history texture of a slot (0..2).
GLuint blend_history_texture(i32 slot);
