// Primitive set-up: the steps between the GP0 decode of a command and the
// backend call (attribute commands, rejection tests, widescreen moves and
// squashes, precise-vertex and perspective parameters). Vertex arrays are
// signed x and y values of 2, 3 or 4 vertices. Emulation thread only.
#pragma once
#include "platform/types.h"

// Attribute commands, reading the command in the GP0 FIFO.
void gpu_cmd_fill_rect();                // GP0 02
void gpu_cmd_draw_mode();                // GP0 E1
void gpu_cmd_draw_area_top_left();       // GP0 E3
void gpu_cmd_draw_area_bottom_right();   // GP0 E4
void gpu_cmd_draw_offset();              // GP0 E5

// Rejection: 1 when the primitive is not drawn.
i32 gpu_is_oversize_triangle(const i32* xs, const i32* ys, i32 first, i32 last);
i32 gpu_is_outside_draw_area(const i32* xs, const i32* ys, i32 count);
// x range of the vertices of the command in the FIFO (before the offset).
void gpu_command_x_range(u32 command, i32* min_x, i32* max_x);

// Widescreen adjustments (identity while widening is off).
i32 ws_squash_polygon(i32* xs, i32* ys, i32 count);
void ws_squash_quad(i32* xs, i32* ys);
void ws_shift_polygon(i32* xs, i32 count);
void ws_stretch_backdrop_quad(i32* xs, i32* ys);
void ws_extend_full_view_rect(i32* x, i32 y, i32* w, i32 h);
i32 ws_squash_sprite(i32* x, i32* y, i32 size, i32* h);   // new width, 0 unchanged
i32 ws_squash_rect(i32* x, i32* y, i32* w, i32* h);       // 1 when changed
i32 ws_hud_shift(i32 left_x, i32 width);
i32 ws_draw_area_extra();
i32 ws_find_squash_anchor(i32* anchor_x);                 // 1 when found
void ws_detect_split_half();
// A view half-angle (4096 units a turn, 1..1023) widened for a margin of m
// columns per side: its tangent grows by (160 + m) / 160. Margin <= 0
// leaves it, 0 stays 0, anything outside 1..1023 becomes 1023.
i32 ws_widen_angle(i32 angle, i32 margin);
// 1 when the view-space point (x, z, y) lies inside the view cone along
// `direction` (x, z horizontal, y vertical; 4096 = 1): its half angle's
// cosine is `cosine` / 1024 (1..1023), and its horizontal extent grows by
// (160 + margin) / 160. A negative margin, a direction without horizontal
// length or a point behind gives 0.
i32 ws_cone_visible(const i32 point[3], const i32 direction[3], i32 cosine, i32 margin);

// Precise vertices (indices of the vertex words in the FIFO, final screen
// positions) and perspective weights for the next triangle.
void gpu_setup_precise_triangle(const u32* word_index, const i32* xs, const i32* ys);
void gpu_setup_perspective_w(const u32* word_index);

// Outcomes of gpu_setup_perspective_w, for diagnostics.
struct GpuPerspectiveCounters {
    u32 calls, switched_off, no_source, set, not_found;
};
void gpu_get_perspective_counters(GpuPerspectiveCounters* out);

// Where the set-up finds precise vertices (the precision tracker unless
// replaced, e.g. by a test); null restores the tracker.
struct GpuVertexSource {
    bool (*geometry_correction)();
    i32 (*get_vertex)(u32 source_address, u32 word, i32 ix, i32 iy, i32* x, i32* y, s16* z);
    bool (*lookup_screen_vertex)(u32 source_address, u32 word, i32* x, i32* y, u16* z);
};
void gpu_set_vertex_source(const GpuVertexSource* source);
