// The presenter's set-up at start-up: swap interval, dynamic resolution,
// post-effects, bezel artwork and temporal frame blending.
#pragma once
#include "platform/types.h"
#include "render_gl/context/gl_swap.h"   // set_swap_interval: kept with the context

// Dynamic resolution on or off (after a full sync). Answers the ceiling
// (0: unavailable), or the switch itself while the pipeline is not up.
// Switching off returns to the ceiling after the next display present.
i32 set_dynamic_resolution(i32 on);
// The user's post-effect preset file (empty or null: none), loaded now;
// PSX_POST_SHADER, when set, replaces it for the whole run. Performs the
// full sync.
i32 post_shader(const char* preset);
// Bloom strength 0..2 (PSX_BLOOM, when set, replaces it). Performs the
// full sync. Both answer whether the chain needs the mask or, when that
// changed, whether anything needs precise vertices.
i32 set_bloom(float strength);
// 8-bit RGBA (red first, rows top first), copied into a texture; no image
// removes the bezel (answer 1); 0 when OpenGL is not ready or active.
i32 set_bezel(const u8* rgba, i32 width, i32 height);
// Temporal frame blending (present/blend/present_blend.h): on when asked
// for with a present rate (present_hz, else host_hz, at least guest_hz) of
// at most 1000 and a guest rate of 1..1000; mode 0 linear blend, 1
// change-adaptive, 2 hold (the newest capture). Prints the enabled or
// disabled line and answers its length. A change of the on state or of
// either rate forgets the captures.
i32 set_interpolation(i32 on, double host_hz, double present_hz, double guest_hz, i32 mode);
void set_interpolation_source(i32 source);   // 0: a capture at every guest VBlank, the only source
// Blending applies to the presents now: a context, blending on and not suspended.
bool present_blend_active(void);
