// The OpenGL renderer's options that start-up hands over.
#pragma once
#include "platform/types.h"

// Post anti-aliasing after a full sync: 0 off, 1 fxaa, 2 fxaa_hq; 3 and
// above store 0. Answers 1.
i32 gl_set_post_aa(u32 mode);
// Dual raster: the software renderer at 1x stays the CPU authority and
// OpenGL presents. The flag reads back true only while OpenGL is usable.
void set_cpu_auth_dual(bool on);
bool gl_get_cpu_auth_dual();
// The fast path of the wide draw queue (on at start): the centre of a
// native-wide surface is taken from VRAM. Performs the full sync; answers
// the stored flag (0 or 1).
i32 set_wide_fast(i32 flag);
// Precise vertices (render_gl/draw/gl_pgxp.h). Each performs the full
// sync; the three switches answer non-zero when the renderer now consumes
// precise vertex data (gl_is_pgxp_active).
i32 set_pgxp_depth(i32 on);                 // also: the depth buffer stale, the current depths dropped
i32 set_pgxp_color_perspective(i32 on);
i32 set_pgxp_seam(i32 mode);                // 0 off, 1 fine, 2 wide; held to 0..2
void set_pgxp_depth_threshold(double value);   // SZ units, stored as a float; <= 0: no jump rule
i32 set_texture_window_batching(i32 on);  // answers the stored flag (0 or 1)
void texture_lod(i32 lod, i32 anisotropy);
void accurate_blending(bool on);
bool gl_accurate_blending();               // colours k x 8 / 255 (on) or k / 31
void dithering(i32 value);                  // 0 off, 1 on/scaled, 2 fine; others 0
i32 gl_dithering_mode();
