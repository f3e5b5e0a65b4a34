// The widescreen engine: whether and by how much the 4:3 picture is widened
// for a wider window. Everything that widens asks it for one number, the
// margin per side in console pixels (0 or less: no widening), and for the
// two per-frame decisions: game mode (widening applies at all) and the
// native-4:3 frame (this frame is shown at 4:3: menus, 2D screens, movies).
//
// Modes: 0 off; 1 GTE squash (the GTE squashes X, the cull sites widen by
// the margin); 2 native wide (the renderer draws onto a surface wider than
// the display by the extra columns on each side).
//
// Frame numbers are the GPU's VBlank counter; a mark is x frames ago when
// the unsigned difference now - mark is x. Plain static state, emulation
// thread only (the render thread may read ws_get_split_render_width).
#pragma once
#include "platform/types.h"

// ---- Settings (start-up, from the game configuration; again on mod re-apply)
void ws_set_auto_ui_squash(bool on);        // also empties the display-list index
void ws_set_auto_ui_in_place(bool on);
void ws_set_auto_ui_proportional(bool on);
void ws_set_full_2d(bool on);               // every frame is game mode, 2D frames widen too
void ws_set_gte_game_mode(bool on);         // GTE vertex activity counts as game mode
void ws_set_precise_nclip(bool on);         // then re-decides vertex tracking
// Game mode while the guest word at `addr` equals one of the values (at
// most 16 are kept); decides game mode alone once configured.
void ws_set_gameplay_state(u32 addr, const u32* values, i32 count);
void ws_set_nw_hud_corners(bool on);
void ws_set_nw_left_hud_packet_range(u32 lo, u32 hi);   // physical addresses
void ws_set_nw_backdrop(bool on);
void ws_set_nw_flat_backdrop(bool on);
void ws_set_nw_phase_backdrop(bool on);
void ws_set_nw_textured_edges(bool on, i32 scale);      // scale 0 or 100..400
void ws_set_clear_reveal(bool on);
void ws_set_guard_pixels(i32 pixels);              // clamped to 0..256
void ws_set_activation_guard_pixels(i32 pixels);   // clamped to 0..256
// Netplay split view: one half of a side-by-side two-player picture shown
// widened; split native wide is the vertical split drawn natively wide, and
// the local-viewport state word (up to 16 values) says when the split
// picture is on screen.
void ws_set_split_native_wide(bool on);
void ws_set_local_viewport_state(u32 addr, const u32* values, i32 count);
void ws_set_split_view(bool on, i32 player);   // the right half for player 1
// While set, every widening margin is 0 (start-up sets it after the mods).
void ws_set_pass_gate(bool on);
bool ws_is_pass_gated();
// The aspect apply: window aspect W:H (<= 0 gives 4:3), the sprite-tag
// anchor word (0: sprite tagging off), the HUD-squash switch and the mode.
void ws_configure(i32 aspect_w, i32 aspect_h, u32 sprite_anchor_addr, bool hud_squash, i32 mode);

// The stored settings, for primitive set-up, the display-list index and
// the sprite tags. Changed only by the setters above.
struct WsSettings {
    i32 mode;
    i32 aspect_w, aspect_h;
    i32 squash_num, squash_den;   // 3W:4H reduced in mode 1, else 1:1
    i32 guard_pixels, activation_guard_pixels;
    u32 sprite_anchor_addr;
    bool hud_sprt_squash, full_2d, gte_game_mode, precise_nclip, clear_reveal;
    bool auto_ui_squash, auto_ui_in_place, auto_ui_proportional;
    bool nw_hud_corners, nw_backdrop, nw_flat_backdrop, nw_phase_backdrop, nw_textured_edges;
    i32 nw_textured_edge_scale;
    u32 nw_left_hud_packet_lo, nw_left_hud_packet_hi;
    bool split_on, show_right_half, split_native_wide, pass_gate;
};
const WsSettings& ws_settings();
i32 ws_get_mode();
bool ws_is_clear_reveal();
bool ws_is_hud_sprt_squash();
bool ws_is_nw_flat_backdrop();
// Squash ratio as primitive set-up applies it: x' = x * num / den (4H:3W).
void ws_get_squash_ratio(i32* num, i32* den);
void ws_get_aspect(i32* w, i32* h);   // the window aspect W:H configured
bool ws_is_split_on();

// ---- Queries (cheap enough per primitive)
i32 ws_get_margin();               // columns added per side; <= 0 means no widening
i32 ws_get_site_margin();          // margin + activation guard when positive, else 0
bool ws_is_precise_nclip_active();
i32 ws_get_nw_extra();             // native-wide extra columns per side
i32 ws_get_nw_extra_total();       // both sides on a native-wide frame, else 0
i32 ws_get_render_width();         // width of the wide render surface
i32 ws_get_view_width();           // split half or display width (320 unknown)
i32 ws_get_present_view_width();   // the same, for the frame pump
// Split view geometry of the shown half; any pointer may be null. True
// when the split is active.
bool ws_get_split_geometry(i32* origin_x, i32* half_width, i32* widened_width,
                           i32* extra_per_side);
i32 ws_get_split_origin_x();       // 0 when the split is not active
i32 ws_get_split_render_width();   // 0 when the split is not active
// Both halves drawn within the last 8 frames and the local-viewport state
// word matches (or none is configured).
bool ws_is_split_state_active();
bool ws_is_game_mode();
bool ws_is_native_43_frame();
bool ws_is_native_wide_frame();    // mode 2 and not a native-4:3 frame

// ---- Notes and re-decisions
// The GTE, before each perspective transform command: 1 for RTPS, 3 for RTPT.
void ws_note_gte_vertices(i32 count);
// The sprite-tag service recorded a tag in this frame.
void ws_note_sprite_tag();
void ws_update_vertex_tracking();  // re-decides precision tracking
void ws_update_wide_target();      // re-selects the backend's wide target
// GPU reset and state load: frame marks, vertex counters and the
// 3D-activity latch back to their start. The reset also forgets the
// frame's movie verdict.
void ws_reset_frame_history();
void ws_reset_movie_verdict();

// ---- Steps of the neighbouring widescreen modules (primitive tags and the
// coverage grid) that the engine and the GPU call.
i32 ws_classify_primitive();       // current command: 0 world, 1 HUD, 2 edge
// The 2D coverage grid's step for each primitive command (20-7F): opens the
// frame's grid, marks world sprites, evaluates at the first polygon or line.
void ws_cover_note_command(u32 opcode);
// The coverage grid's backdrop-gap verdict holds for `now`: confirmed in
// its last qualifying frame, less than 7 frames ago.
bool ws_cover_verdict_current(u32 now);

// ---- Diagnostics snapshot (fields of modules not built read 0)
struct WsStatus {
    i32 configured;            // squash_num != squash_den
    i32 active;                // configured and not a native-4:3 frame
    i32 game_mode, native_43;
    i32 margin, site_margin;
    i32 squash_den, squash_num;
    i32 mode;
    i32 nw_extra_total;
    i32 reserved;
    i32 nw_extra_left, nw_extra_right;
    i32 zero[3];
    u64 frame_counter;
    u32 last_sprite_tag_frame, last_shaded_frame;
    i32 gte_vertices_prev_frame;
    u32 world3d_run_frame;
    i32 offscreen_polys_prev_frame;
    u32 last_offscreen_poly_frame;
    i32 auto_ui_squash, auto_ui_in_place, auto_ui_proportional;
    u32 index_generation, index_items, index_packets, index_invalidations;
    u64 angle_calls, angle_unchanged, cone_calls, cone_dropped;
    i32 backdrop_gap_current;
};
void ws_get_status(WsStatus* out);   // null does nothing
