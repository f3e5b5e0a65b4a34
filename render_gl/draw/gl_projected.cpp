/*
 * Draws one textured triangle given in homogeneous coordinates that may reach far outside the draw
 * area or behind the viewer. The record is either handed to the recorder, with a return of 0, or
 * processed here, with a return of 1. Here it is clipped against five planes, divided by w and
 * split into a fan, each piece going to the textured batcher through the shared draw state.
 * Non-finite input is rejected early, because a NaN would pass through the clamp in floor_int and
 * make its integer cast undefined.
 */
#include "render_gl/draw/gl_projected.h"

#include <algorithm>
#include <cmath>

#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_textured_batcher.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/wide/gl_wide.h"

namespace {
using Vertex = double[GL_PROJECTED_VALUES];

// Signed distance of a vertex to plane `p` (>= 0 inside).
double distance(const Vertex& v, const GlClipBounds& b, i32 p) {
    // The bounds are multiplied by w rather than x and y divided by it, so w may be zero or
    // negative here. With left -1, x -30 and w 10 the distance is -20, outside, as -30 / 10 lies
    // left of -1.
    const double x = v[0], y = v[1], w = v[2];
    switch (p) {
    case 0: return w - 1.0;
    case 1: return x - b.left * w;
    case 2: return b.right * w - x;
    case 3: return y - b.top * w;
    default: return b.bottom * w - y;
    }
}

// floor() as an integer, held to a range every caller's arithmetic takes.
i32 floor_int(double v) { return (i32)std::clamp(std::floor(v), -16777216.0, 16777216.0); }

void copy(const Vertex& from, Vertex& to) { std::copy(from, from + GL_PROJECTED_VALUES, to); }

// One plane of Sutherland-Hodgman: `in` (n vertices) to `out`.
i32 clip_plane(const Vertex* in, i32 n, const GlClipBounds& b, i32 plane, Vertex* out) {
    i32 m = 0;
    // Cutting a convex polygon with a plane adds at most one vertex, so a triangle ends with 3 + 5
    // = 8 at most; the limit on m guards the array.
    for (i32 i = 0; i < n && m < GL_PROJECTED_MAX_VERTICES; ++i) {
        const Vertex& a = in[i];
        const Vertex& c = in[(i + 1) % n];
        const double da = distance(a, b, plane), dc = distance(c, b, plane);
        if (da >= 0.0) copy(a, out[m++]);
        if ((da >= 0.0) != (dc >= 0.0) && m < GL_PROJECTED_MAX_VERTICES) {
            // The two distances lie on different sides, so the divisor cannot be zero: 3 and -1
            // give t = 0.75. Texture coordinates and colours may be interpolated linearly because
            // w has not been divided out yet.
            const double t = da / (da - dc);
            for (i32 k = 0; k < GL_PROJECTED_VALUES; ++k) out[m][k] = a[k] + t * (c[k] - a[k]);
            ++m;
        }
    }
    return m;
}
}  // namespace

i32 gl_clip_projected(const double in[3][GL_PROJECTED_VALUES], const GlClipBounds& bounds,
                      double out[GL_PROJECTED_MAX_VERTICES][GL_PROJECTED_VALUES]) {
    Vertex a[GL_PROJECTED_MAX_VERTICES], c[GL_PROJECTED_MAX_VERTICES];
    for (i32 i = 0; i < 3; ++i) copy(in[i], a[i]);
    i32 n = 3;
    // Plane 0 keeps w at 1 or more, which the later division relies on. An emptied polygon ends
    // the loop and returns 0.
    for (i32 plane = 0; plane < 5 && n > 0; ++plane) {
        n = clip_plane(a, n, bounds, plane, c);
        for (i32 i = 0; i < n; ++i) copy(c[i], a[i]);
    }
    for (i32 i = 0; i < n; ++i) copy(a[i], out[i]);
    return n;
}

GlClipBounds gl_projected_bounds() {
    const GlDrawState& d = gl_draw;
    const GlWideState& w = gl_wide;
    // The side surface being drawn spans VRAM x from -offset to width - offset.
    i32 offset = 0, width = 0;
    if (w.width > 0 && w.target && w.target_slot >= 0) {
        offset = w.extra + w.origin - w.target_key;
        width = w.width;
    }
    // The wider of the draw area and the side surface, plus a pixel all round. Offset 40 and width
    // 400 with an area of 0 to 319 give x from -41 to 361.
    return {(double)std::min(d.area_left, -offset) - 1.0, (double)std::max(d.area_right + 1, width - offset) + 1.0,
            (double)d.area_top - 1.0, (double)d.area_bottom + 1.0};
}

i32 projected_oversize(const double* record, u32 page, u32 clut_x, u32 clut_y, i32 semi_mode, i32 raw,
                       i32 perspective) {
    // In render-thread mode the render thread draws it, through this function.
    if (gl_record_projected_oversize(record, page, clut_x, clut_y, semi_mode, raw, perspective)) return 0;
    // Values that are not numbers draw nothing.
    for (i32 i = 0; i < 3 * GL_PROJECTED_VALUES; ++i)
        if (!std::isfinite(record[i])) return 1;
    double in[3][GL_PROJECTED_VALUES];
    // The texture range comes from the three original vertices, so every piece of the fan gets the
    // same box however it was clipped.
    double lo_u = record[3], hi_u = record[3], lo_v = record[4], hi_v = record[4];
    for (i32 i = 0; i < 3; ++i) {
        for (i32 k = 0; k < GL_PROJECTED_VALUES; ++k) in[i][k] = record[i * GL_PROJECTED_VALUES + k];
        lo_u = std::min(lo_u, in[i][3]), hi_u = std::max(hi_u, in[i][3]);
        lo_v = std::min(lo_v, in[i][4]), hi_v = std::max(hi_v, in[i][4]);
    }
    double poly[GL_PROJECTED_MAX_VERTICES][GL_PROJECTED_VALUES];
    const i32 n = gl_clip_projected(in, gl_projected_bounds(), poly);
    const i32 box[4] = {floor_int(lo_u), floor_int(lo_v), floor_int(hi_u), floor_int(hi_v)};
    GlDrawState& d = gl_draw;
    // Five vertices give the triangles 0 1 2, 0 2 3 and 0 3 4; fewer than three give none.
    for (i32 f = 1; f + 1 < n; ++f) {
        const i32 corner[3] = {0, f, f + 1};
        i32 xs[3], ys[3], us[3], vs[3];
        float colors[9];
        for (i32 i = 0; i < 3; ++i) {
            const double* v = poly[corner[i]];
            const double x = v[0] / v[2], y = v[1] / v[2];
            d.precise[2 * i] = (float)x, d.precise[2 * i + 1] = (float)y;
            // The batcher gets whole-pixel positions as arguments, while the exact ones travel in
            // the draw state.
            xs[i] = floor_int(x), ys[i] = floor_int(y);
            d.perspective_w[i] = (float)(1.0 / v[2]);
            d.projected_uv[2 * i] = (float)v[3], d.projected_uv[2 * i + 1] = (float)v[4];
            us[i] = floor_int(v[3]), vs[i] = floor_int(v[4]);
            for (i32 k = 0; k < 3; ++k) colors[3 * i + k] = (float)v[5 + k];
        }
        d.precise_valid = 1;
        d.perspective_valid = perspective ? 1 : 0;
        d.projected = 1;
        gl_batch_textured_polygon(xs, ys, us, vs, colors, page, clut_x, clut_y, raw != 0, semi_mode, box);
    }
    // The precise data belongs to this primitive alone; left set, it would be applied to the next
    // one.
    gl_clear_primitive_data();
    return 1;
}
