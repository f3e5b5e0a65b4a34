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
// Temporal frame blending: mode 0 off; the second value is the blend
// strength or the host refresh, then the frame rate, the guest rate in Hz
// and the blend kind.
void set_interpolation(i32 mode, double strength_or_refresh, double frame_rate, double guest_rate, i32 blend);
void set_interpolation_source(i32 source);   // 0 every guest VBlank, 1 guest frame flips
// True when temporal blending applies to this present.
bool present_blend_active(void);
