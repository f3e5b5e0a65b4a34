// The renderer thunks: every call from the GPU, the host and the save states
// into the active backend goes through here, in slot order.
#include "gpu/renderer/renderer_internal.h"

// The semi-transparency flag and texture window stay until set again and go with every dumped
// draw, while weights_valid lasts for one triangle at most.
RendererMemory g_renderer_memory;

// Reads the pointer afresh at each use, so a table swapped in by renderer_refresh_opengl takes
// effect from the next call.
static const RendererBackend& be() { return *g_renderer; }

void renderer_init(u16* vram) {
    g_tracker->renderer_reset(vram);
    be().init(vram);
    g_renderer_memory = RendererMemory{};
}

// These four slots are called without a null test, so a backend must fill them.
void renderer_set_scale(u32 scale) { be().set_scale(scale); }
u32 renderer_get_scale() { return be().get_scale(); }
u32 renderer_set_texture_filter(u32 mode) { return be().texture_filter(mode); }
u32 renderer_get_texture_filter() { return be().get_texture_filter(); }

void renderer_set_semi_transparency(bool enabled, u32 mode) {
    g_renderer_memory.semi = enabled;
    be().set_semi_transparency(enabled, mode);
}

void renderer_set_mask_bits(bool set_mask, bool check_mask) {
    be().set_mask_bits(set_mask, check_mask);
}

void renderer_set_texture_window(u32 value) {
    // Kept as the raw register value, because the tracker receives it in that form with each texel
    // box.
    g_renderer_memory.texture_window = value;
    be().set_texture_window(value);
}

void renderer_set_texture_color(u8 r, u8 g, u8 b, bool raw) { be().set_texture_color(r, g, b, raw); }

void renderer_set_precise_vertices(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    if (be().set_precise_vertices) be().set_precise_vertices(valid, x0, y0, x1, y1, x2, y2);
}

i32 renderer_set_perspective_w(bool valid, f32 w0, f32 w1, f32 w2) {
    // All three weights must be positive: 1, 0.5 and 0 count as not valid. When set, the dump
    // keeps both ends of each texture coordinate range instead of trimming one. The backend still
    // gets the caller's own flag and weights.
    g_renderer_memory.weights_valid = valid && w0 > 0 && w1 > 0 && w2 > 0;
    return be().set_perspective_w ? be().set_perspective_w(valid, w0, w1, w2) : 0;
}

void renderer_set_dither(bool on) {
    if (be().set_dither) be().set_dither(on);
}

void renderer_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    be().fill_rect(x, y, w, h, color);
    // The rectangle is reported as given, not clipped to the drawing area as the draw calls are.
    renderer_event(RENDER_EVENT_WRITE, x, y, w, h, 0, 0);
}

// The tracker sees the copy announced, then done, around the copy itself.
void renderer_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    // The event carries the destination first and the source last, the reverse of the copy's own
    // arguments.
    renderer_event(RENDER_EVENT_COPY_BEGIN, dx, dy, w, h, sx, sy);
    be().copy_rect(sx, sy, dx, dy, w, h);
    renderer_event(RENDER_EVENT_COPY_END, 0, 0, 0, 0, 0, 0);
}

// Reports the triangle's bounding box, both ends included, as written. Vertices (10,20), (50,20)
// and (10,60) give columns 10 to 50 and rows 20 to 60, so a 41 by 41 event if the drawing area
// holds it all. The box may cover pixels the triangle leaves alone.
static void triangle_area(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    auto lo = [](i32 a, i32 b, i32 c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); };
    auto hi = [](i32 a, i32 b, i32 c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); };
    renderer_drawn_area(lo(x0, x1, x2), lo(y0, y1, y2), hi(x0, x1, x2), hi(y0, y1, y2));
    // Perspective weights serve one triangle only, so even an untextured one uses them up. Without
    // this, a later affine triangle would be dumped with the untrimmed range.
    g_renderer_memory.weights_valid = false;
}

void renderer_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color) {
    be().draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
    triangle_area(x0, y0, x1, y1, x2, y2);
}

void renderer_draw_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2,
                                   i32 y2, u16 c2) {
    be().draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    triangle_area(x0, y0, x1, y1, x2, y2);
}

void renderer_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1,
                                     u32 v1, i32 x2, i32 y2, u32 u2, u32 v2, u32 clut_x,
                                     u32 clut_y, u32 texpage) {
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const u32 us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    // The dump has to come before triangle_area, which clears the weights flag that the dump
    // reads.
    renderer_dump_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
    be().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                texpage);
    triangle_area(x0, y0, x1, y1, x2, y2);
}

void renderer_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1,
                                            i32 y1, u32 u1, u32 v1, u32 c1, i32 x2, i32 y2,
                                            u32 u2, u32 v2, u32 c2, u32 clut_x, u32 clut_y,
                                            u32 texpage, bool raw) {
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const u32 us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    // Same order as for the unshaded triangle: dump, draw, then report and clear the weights.
    renderer_dump_triangle(xs, ys, us, vs, clut_x, clut_y, texpage);
    be().draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                       c2, clut_x, clut_y, texpage, raw);
    triangle_area(x0, y0, x1, y1, x2, y2);
}

static void rect_area(i32 x, i32 y, i32 w, i32 h) {
    // The far edge is inclusive: x 10 and w 16 give columns 10 to 25. An empty or negative size
    // reports nothing.
    if (w > 0 && h > 0) renderer_drawn_area(x, y, x + w - 1, y + h - 1);
}

void renderer_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    be().draw_flat_rect(x, y, w, h, color);
    rect_area(x, y, w, h);
}

void renderer_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x,
                                 u32 clut_y, u32 texpage) {
    // The end coordinates are exclusive here and the dump drops them: u 8 and w 16 cover texels 8
    // to 23. A run past the page edge, such as u 250 and w 16, reaches 265 and is widened to 0 to
    // 255.
    renderer_dump_rect((i32)u, (i32)v, (i32)u + w, (i32)v + h, clut_x, clut_y, texpage);
    be().draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    rect_area(x, y, w, h);
}

void renderer_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1,
                                        i32 v1, u32 clut_x, u32 clut_y, u32 texpage) {
    // The texel ends are independent of the screen size and may run backwards: u0 31 and u1 15
    // cover texels 16 to 31.
    renderer_dump_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    be().draw_scaled_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    rect_area(x, y, w, h);
}

// Sorts the ends on each axis, since a line may run in any direction: (5,9) to (2,3) gives columns
// 2 to 5 and rows 3 to 9. Unlike triangles, lines leave the weights flag alone.
static void line_area(i32 x0, i32 y0, i32 x1, i32 y1) {
    renderer_drawn_area(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 > x1 ? x0 : x1,
                        y0 > y1 ? y0 : y1);
}

void renderer_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 color) {
    be().draw_flat_line(x0, y0, x1, y1, color);
    line_area(x0, y0, x1, y1);
}

void renderer_draw_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1) {
    be().draw_shaded_line(x0, y0, c0, x1, y1, c1);
    line_area(x0, y0, x1, y1);
}

i32 renderer_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    return be().render_display(out, stride, x, y, w, h);
}

i32 renderer_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    return be().render_display_hires(out, stride, x, y, w, h);
}

void renderer_poke(i32 x, i32 y, u16 pixel) {
    be().poke(x, y, pixel);
    // A poke ignores the drawing area too, so its single pixel is reported unclipped.
    renderer_event(RENDER_EVENT_WRITE, x, y, 1, 1, 0, 0);
}

u16 renderer_vram_read(i32 x, i32 y) { return be().vram_read(x, y); }

void renderer_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
    be().vram_transfer_out(x, y, w, h, out);
}

void renderer_begin_upload(i32 x, i32 y, i32 w, i32 h) {
    // Opens a bracket that renderer_commit_upload closes, so each begin needs its commit. The
    // backend hears of it before the tracker does.
    if (be().hd_upload) be().hd_upload(true);
    renderer_event(RENDER_EVENT_UPLOAD_BEGIN, x, y, w, h, 0, 0);
}

void renderer_commit_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    be().oversize_upload(x, y, w, h, pixels);
    // The event follows the store, so VRAM already holds the block when it is handled. The pixels
    // reach the tracker only if the backend has no notify slot, because that slot has no parameter
    // for them.
    renderer_event(RENDER_EVENT_UPLOAD, x, y, w, h, 0, 0, pixels);
    // Closed last, so that both the store and its event fall inside the bracket.
    if (be().hd_upload) be().hd_upload(false);
}

// Whole-VRAM restores (save-state loads) are uploads without a transfer.
void renderer_upload_rect(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    be().oversize_upload(x, y, w, h, pixels);
    renderer_event(RENDER_EVENT_UPLOAD, x, y, w, h, 0, 0, pixels);
}

void renderer_hd_upload(bool begin) {
    // Sends the bracket signal alone, without a VRAM event.
    if (be().hd_upload) be().hd_upload(begin);
}

void renderer_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
    // The area is not remembered on this side: renderer_drawn_area asks the backend for it at each
    // draw, so the backend must report the area currently in force.
    be().set_draw_area(left, top, right, bottom);
}

void renderer_get_draw_area(i32* left, i32* top, i32* right, i32* bottom) {
    be().get_draw_area(left, top, right, bottom);
}

void renderer_set_draw_offset(i32 x, i32 y) {
    g_renderer_memory.offset_x = x;
    g_renderer_memory.offset_y = y;
    be().set_draw_offset(x, y);
}

void renderer_configure_wide_surface(u32 width, u32 extra) {
    if (be().configure_wide_surface) be().configure_wide_surface(width, extra);
}

void renderer_set_wide_window(bool on, i32 x_offset, i32 left_clip, i32 right_clip) {
    if (be().set_wide_window) be().set_wide_window(on, x_offset, left_clip, right_clip);
}

i32 renderer_begin_wide_target(u32 key) {
    // A missing slot answers 0, the same as a backend that targeted no surface, so callers need
    // only one test.
    return be().begin_wide_target ? be().begin_wide_target(key) : 0;
}

void renderer_end_wide_target() {
    if (be().end_wide_target) be().end_wide_target();
}

void renderer_fill_wide_rows(i32 x, i32 y, i32 h, u16 color) {
    if (be().fill_wide_rows) be().fill_wide_rows(x, y, h, color);
}

void renderer_fill_wide_columns(i32 x, i32 y, i32 h, u16 color, u32 sides) {
    if (be().fill_wide_columns) be().fill_wide_columns(x, y, h, color, sides);
}

i32 renderer_render_wide_display(u32* out, i32 stride, i32 key, i32 y, i32 rows) {
    // Here 0 lines can mean a missing slot or a failed render; renderer_has_wide_display tells
    // whether the slot exists.
    return be().render_wide_display ? be().render_wide_display(out, stride, key, y, rows) : 0;
}

i32 renderer_wide_dump_full(u32* out, i32 capacity, u32* width, u32* height, i32 key) {
    return be().wide_dump_full ? be().wide_dump_full(out, capacity, width, height, key) : 0;
}

void renderer_set_vertex_depths(bool valid, f32 z0, f32 z1, f32 z2) {
    if (be().set_vertex_depths) be().set_vertex_depths(valid, z0, z1, z2);
}
