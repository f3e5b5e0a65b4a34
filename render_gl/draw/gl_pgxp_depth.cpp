// Which triangles are depth-tested, when the depth buffer is cleared, and
// what the batchers do with a triangle's precise data.
#include <cmath>

#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace {
// Starts stale, so the first depth-tested triangle clears the buffer and sets drawn.
GlDepthClearState s_state = {true, GL_DEPTH_SETTING, false, 0.0f};
GlDepthStats s_stats;

// A corner of the clear quad: no colour, the clear code, no integer setup.
ColorVertex clear_corner(float x, float y) {
    return {x, y, 0.0f, 0.0f, 0.0f, -1.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
}

// The far depth over the draw area and 1,024 columns beyond each side:
// the side-surface replication carries it over the native-wide margins.
void draw_clear() {
    // Triangles batched so far must be tested against the old depths, so they are drawn before the
    // clear is queued.
    gl_flush_batches();
    const GlDrawState& d = gl_draw;
    // The area's right and bottom are inclusive, the quad's far edges are not: an area from 0 to
    // 319 gives x from -1024 to 1344.
    const float x0 = (float)(d.area_left - 1024), x1 = (float)(d.area_right + 1 + 1024);
    const float y0 = (float)d.area_top, y1 = (float)(d.area_bottom + 1);
    const GlColorKey key = {-1, d.set_mask, 0, 2, 0, false};
    const ColorVertex a[3] = {clear_corner(x0, y0), clear_corner(x1, y0), clear_corner(x0, y1)};
    const ColorVertex b[3] = {clear_corner(x1, y0), clear_corner(x0, y1), clear_corner(x1, y1)};
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key, a, 3);
    gl_color_batch_append(GL_SHAPE_TRIANGLE, key, b, 3);
    // Flushed at once, so that the far depth is in place before the triangle that asked for it.
    gl_flush_color_batch();
}
}  // namespace

bool gl_depth_decision(bool depth_on, bool opaque, bool precise, bool depths_valid, const float* depths,
                       float near_limit) {
    if (!depth_on || !opaque || !precise || !depths_valid) return false;
    // Starting from infinity lets the first numeric depth replace it; one vertex nearer than the
    // limit is enough to leave the whole triangle untested.
    float least = INFINITY;
    for (i32 i = 0; i < 3; ++i)
        if (!std::isnan(depths[i])) least = std::fmin(least, depths[i]);
    return near_limit <= least;
}

bool gl_depth_clear_due(GlDepthClearState* s, float average, float threshold, i32* reason) {
    // Only a move away from the viewer counts. With a threshold of 4096 and a last average of
    // 1000, 5200 is a jump and 5000 is not.
    const bool jump = s->drawn && threshold > 0.0f && average - s->last_average >= threshold;
    // Updated even when nothing is cleared, so the comparison is between neighbouring triangles: a
    // scene receding in steps below the threshold never adds up to a jump.
    s->last_average = average;
    if (!jump && !s->stale) return false;
    *reason = jump ? GL_DEPTH_JUMP : s->reason;
    s->stale = false;
    s->drawn = true;
    return true;
}

void gl_depth_before_triangle(const float* depths) {
    const float average = (depths[0] + depths[1] + depths[2]) / 3.0f;
    i32 reason = 0;
    if (gl_depth_clear_due(&s_state, average, gl_pgxp_settings().threshold, &reason)) {
        draw_clear();
        ++s_stats.clears;
        // The reason indexes the counters directly, so a new GlDepthReason value needs a larger
        // reasons array.
        ++s_stats.reasons[reason];
        gl_tri_log_clear();
    }
    ++s_stats.triangles;
}

void gl_depth_mark_stale(i32 reason) {
    // Until a triangle has been drawn there are no depths to discard, and an earlier reason such
    // as GL_DEPTH_SETTING stays in place.
    if (!gl_pgxp_settings().depth || !s_state.drawn) return;
    s_state.stale = true;
    s_state.reason = reason;
}

void gl_depth_reset_stale() {
    s_state.stale = true;
    s_state.reason = GL_DEPTH_SETTING;
}

void gl_depth_startup() { s_state = GlDepthClearState{true, GL_DEPTH_SETTING, false, 0.0f}; }

GlDepthClearState gl_depth_clear_state() { return s_state; }
void gl_depth_set_clear_state(const GlDepthClearState& s) { s_state = s; }
const GlDepthStats& gl_depth_stats() { return s_stats; }
void gl_depth_stats_reset() { s_stats = GlDepthStats{}; }

GlPreciseTriangle gl_precise_begin(bool opaque) {
    const GlDrawState& d = gl_draw;
    const GlPgxpSettings& s = gl_pgxp_settings();
    GlPreciseTriangle p{};
    // Coding does not depend on opacity or the depth setting, so a triangle can carry a depth code
    // without being tested.
    p.coded = d.precise_valid && d.depths_valid;
    p.cp = p.coded && s.color;
    p.bloom = p.coded && s.bloom ? 1 : 0;
    p.tested = gl_depth_decision(s.depth != 0, opaque, d.precise_valid != 0, d.depths_valid != 0, d.depths,
                                 gl_pgxp_env().near_limit);
    // May flush both batches, so call gl_precise_begin before appending any vertex of the
    // triangle.
    if (p.tested) gl_depth_before_triangle(d.depths);
    return p;
}

void gl_precise_widen(const GlPreciseTriangle& p, GlSeamTriangle* t) {
    if (!p.tested) return;
    const float d = gl_seam_distance(gl_pgxp_settings().seam, gl_scale.effective_scale, gl_pgxp_env().seam_px);
    if (d <= 0.0f) return;
    const GlDrawState& s = gl_draw;
    // Perspective weights: q for u and v when the triangle has them; for
    // the colour with perspective-correct colour, q or else 1 / sz.
    float inverse_sz[3];
    // Taken from the depths before widening, because gl_seam_widen overwrites t->sz.
    for (i32 i = 0; i < 3; ++i) inverse_sz[i] = 1.0f / t->sz[i];
    const float* q = s.perspective_valid ? s.perspective_w : nullptr;
    t->uv_weights = q;
    t->color_weights = p.cp ? (q ? q : inverse_sz) : nullptr;
    gl_seam_widen(t, d);
    // color_weights may point at the local inverse_sz, which ends with this call, so the pointers
    // must not stay in the caller's triangle.
    t->uv_weights = t->color_weights = nullptr;
}

float gl_depth_code(const GlPreciseTriangle& p, float sz) {
    // Written as a negated comparison so that a NaN depth also gives 0.
    if (!p.coded || !(sz > 0.0f)) return 0.0f;
    // The offset acts as a flag above the depth range: sz 1500 gives 1500, or 67036 with
    // perspective-correct colour.
    return sz + (p.cp ? 65536.0f : 0.0f);
}
