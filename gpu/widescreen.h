// What the GPU core asks of the widescreen engine and the display-list
// index. All run on the emulation thread, per primitive where noted.
#pragma once
#include "platform/types.h"

// Per-frame history (frame marks, vertex counters, 3D-activity latch, movie
// verdict) and the native-4:3 latch, as a GPU reset or state load leaves them.
void ws_reset_frame_history();
void ws_reset_native43_latch();

i32 ws_get_mode();                 // 0 off, 1 GTE squash, 2 native wide
bool ws_is_clear_reveal();         // blanking clears the side margins
bool ws_is_hud_sprt_squash();
// Squash ratio as primitive set-up applies it: x' = x * num / den.
void ws_get_squash_ratio(i32* num, i32* den);
void ws_get_aspect(i32* w, i32* h);   // the window aspect W:H configured
bool ws_is_native_43_frame();
bool ws_is_precise_nclip_active();    // NCLIP of this frame keeps precise records
bool ws_is_native_wide_frame();
i32 ws_get_nw_extra();             // native-wide extra columns per side
i32 ws_get_view_width();           // split half or display width, 320 unknown
bool ws_get_split_geometry(i32* origin_x, i32* half_width, i32* widened_width,
                           i32* extra_per_side);
void ws_update_wide_target();      // re-selects the backend's wide target
void ws_update_vertex_tracking();  // re-decides precision tracking
i32 ws_classify_primitive();       // current command: 0 world, 1 HUD, 2 edge
// The 2D coverage grid's step for each primitive command (20-7F): opens the
// frame's grid, marks world sprites, evaluates at the first polygon or line.
void ws_cover_note_command(u32 opcode);

// Netplay split view: one half of a side-by-side picture shown widened;
// the right half for player index 1.
void ws_set_split_view(bool on, i32 player);
bool ws_is_split_on();
// Both halves drawn within the last 8 frames and the local-viewport state
// word matching (when one is configured).
bool ws_is_split_state_active();
// While set, every widening margin is 0 (start-up sets it after the mods).
void ws_set_pass_gate(bool on);
bool ws_is_pass_gated();

// The host's display set-up: the engine's configuration (target aspect,
// sprite-tag and HUD-squash switches, mode 0 off / 1 geometry squash /
// 2 native wide), the extra columns of a native-wide frame (both sides),
// and the view width a wide output aspect is clamped against.
void ws_configure(i32 aspect_w, i32 aspect_h, bool sprite_tags, bool hud_squash, i32 mode);
i32 ws_get_nw_extra_total();
i32 ws_get_present_view_width();
