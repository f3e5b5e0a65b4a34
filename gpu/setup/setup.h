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
// After each draw-area change: notes which half of a plain display the
// draw area covers (the split view's left and right halves).
void ws_detect_split_half();

// Squash arithmetic. s(x, a) = a + (x - a) * num / den rounded half away
// from zero; a squashed width is at least 1. num/den is the set-up ratio
// of ws_get_squash_ratio (4H:3W in mode 1, else 1:1).
i32 ws_squash_about(i32 x, i32 anchor, i32 num, i32 den);
i32 ws_squash_width(i32 w, i32 num, i32 den);
// Squashing applies: the ratio differs from 1:1 and the frame is not
// native 4:3; fills the ratio either way.
bool ws_squash_applies(i32* num, i32* den);
// The anchor the thirds rule gives an element at x, w wide: the left
// edge, the centre or the right edge of the view (the shown split half or
// the display), whichever third the element's centre lies in.
i32 ws_thirds_anchor(i32 x, i32 w);

// The UI group of the current command: its display-list index item when
// the command is still the one indexed (word count and words); a stale
// item empties the index. Null when none.
struct WsUiItem;
const WsUiItem* ws_find_ui_group();
// The proportional factor in (0, 1]: below 1 only with auto_ui_proportional
// outside native wide when the ratio squashes below 3:4.
double ws_proportional_factor();
i32 ws_squash_x_proportional(i32 x, i32 anchor, double factor);
// x offset of the current dual-draw pass: 0 outside dual drawing, a quarter
// view left of the squashed place in pass 0 and right of it in pass 1.
i32 ws_dual_draw_offset();

// Where the steps read the display-list index and the sprite tags (the
// index's own operations unless replaced, e.g. by a test); null restores.
struct WsPrimSources {
    u32 (*ui_item_count)();                     // kept items of the index
    const WsUiItem* (*find_ui_item)(u32 src);   // first kept item of a source word
    void (*drop_index)();
    bool (*sprite_anchor_find)(u32 key, u32 now, i32* anchor_x);
    bool (*is_tagged_command)();
    i32 (*classify_primitive)();
};
void ws_set_prim_sources(const WsPrimSources* sources);
const WsPrimSources& ws_prim_sources();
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
