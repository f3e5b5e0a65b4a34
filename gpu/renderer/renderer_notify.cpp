// What the renderer thunks tell the texture-replacement tracker: VRAM-write
// events (through the backend's own notify slot when it has one) and the
// texel boxes of textured draws for dumping.
#include "gpu/renderer/renderer_internal.h"

static const RendererTracker k_hd_tracker = {
    hd_renderer_reset,   hd_is_active,          hd_is_dump_enabled,
    hd_note_vram_write,  hd_note_vram_upload,   hd_note_transfer_begin,
    hd_note_vram_copy,   hd_finish_vram_copy,   hd_dump_textured_draw,
};

const RendererTracker* g_tracker = &k_hd_tracker;

void renderer_set_tracker(const RendererTracker* tracker) {
    g_tracker = tracker ? tracker : &k_hd_tracker;
}

void renderer_event(i32 kind, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f, const u16* pixels) {
    if (!g_tracker->is_active()) return;
    if (g_renderer->vram_write_notify) {
        g_renderer->vram_write_notify(kind, a, b, c, d, e, f);
        return;
    }
    switch (kind) {
    case RENDER_EVENT_WRITE: g_tracker->note_vram_write(a, b, c, d); break;
    case RENDER_EVENT_UPLOAD: g_tracker->note_vram_upload(a, b, c, d, pixels); break;
    case RENDER_EVENT_UPLOAD_BEGIN: g_tracker->note_transfer_begin(a, b, c, d); break;
    case RENDER_EVENT_COPY_BEGIN: g_tracker->note_vram_copy(e, f, a, b, c, d); break;
    case RENDER_EVENT_COPY_END: g_tracker->finish_vram_copy(); break;
    default: break;
    }
}

void renderer_drawn_area(i32 x_min, i32 y_min, i32 x_max, i32 y_max) {
    i32 left = 0, top = 0, right = 1023, bottom = 511;
    g_renderer->get_draw_area(&left, &top, &right, &bottom);
    if (x_min < left) x_min = left;
    if (y_min < top) y_min = top;
    if (x_max > right) x_max = right;
    if (y_max > bottom) y_max = bottom;
    if (x_min > x_max || y_min > y_max) return;
    renderer_event(RENDER_EVENT_WRITE, x_min, y_min, x_max - x_min + 1, y_max - y_min + 1, 0, 0);
}

static bool dumping() {
    return g_renderer_type != RENDERER_OPENGL && g_tracker->is_dump_enabled();
}

// An axis whose ends differ above the low 8 bits wrapped through the page:
// it covers the whole 0..255 range.
static void widen_wrapped(u32* lo, i32* hi) {
    if ((*lo ^ (u32)*hi) > 255) {
        *lo = 0;
        *hi = 255;
    }
}

static void send_box(UvBox box, u32 clut_x, u32 clut_y, u32 texpage) {
    widen_wrapped(&box.u_min, &box.u_max);
    widen_wrapped(&box.v_min, &box.v_max);
    g_tracker->dump_textured_draw(texpage, clut_x, clut_y, &box,
                                  g_renderer_memory.texture_window, g_renderer_memory.semi);
}

static i32 sign(s64 v) { return (v > 0) - (v < 0); }

// Range of one texture coordinate over a triangle. Affine sampling never
// reaches the far end of an axis along which the coordinate changes alone,
// so that end's texel is left out (the winding gives the direction).
static void coordinate_range(const i32* xs, const i32* ys, const u32* t, bool exact, u32* lo,
                             i32* hi) {
    u32 mn = t[0], mx = t[0];
    for (u32 i = 1; i < 3; ++i) {
        mn = t[i] < mn ? t[i] : mn;
        mx = t[i] > mx ? t[i] : mx;
    }
    *lo = mn;
    *hi = (i32)mx;
    if (exact || mn >= mx) return;
    const s64 ex1 = xs[1] - xs[0], ey1 = ys[1] - ys[0], ex2 = xs[2] - xs[0], ey2 = ys[2] - ys[0];
    const s64 dt1 = (s64)t[1] - t[0], dt2 = (s64)t[2] - t[0];
    const s64 area2 = ex1 * ey2 - ex2 * ey1;
    const s64 along_x = dt1 * ey2 - dt2 * ey1;   // d t / d x, times area2
    const s64 along_y = ex1 * dt2 - ex2 * dt1;   // d t / d y, times area2
    if (area2 == 0 || (along_x != 0) == (along_y != 0)) return;
    const i32 grows = sign(along_x != 0 ? along_x : along_y) * sign(area2);
    if (grows > 0) *hi -= 1;
    else *lo += 1;
}

void renderer_dump_triangle(const i32* xs, const i32* ys, const u32* us, const u32* vs,
                            u32 clut_x, u32 clut_y, u32 texpage) {
    if (!dumping()) return;
    UvBox box;
    coordinate_range(xs, ys, us, g_renderer_memory.weights_valid, &box.u_min, &box.u_max);
    coordinate_range(xs, ys, vs, g_renderer_memory.weights_valid, &box.v_min, &box.v_max);
    send_box(box, clut_x, clut_y, texpage);
}

// From t0 towards t1, t1 itself excluded; a mirrored box runs the other way.
static void rect_axis(i32 t0, i32 t1, u32* lo, i32* hi) {
    if (t1 > t0) *lo = (u32)t0, *hi = t1 - 1;
    else if (t1 < t0) *lo = (u32)(t1 + 1), *hi = t0;
    else *lo = (u32)t0, *hi = t0;
}

void renderer_dump_rect(i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x, u32 clut_y, u32 texpage) {
    if (!dumping()) return;
    UvBox box;
    rect_axis(u0, u1, &box.u_min, &box.u_max);
    rect_axis(v0, v1, &box.v_min, &box.v_max);
    send_box(box, clut_x, clut_y, texpage);
}
