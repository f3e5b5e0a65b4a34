// The depth map's vertices. Pass 1 gives every triangle of the newer frame
// its kind: rigid with its view's camera (with its inverse depths), 3-D
// but not consistent with the camera, 2-D that moved on its own, or static;
// rectangles are static. Pass 2 then stamps the small 2-D elements of both
// frames (HUD pieces, sprites, small viewports) as static over whatever lay
// beneath, so that they are never dragged along with the scene.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "present/framegen/framegen_plan.h"
#include "present/framegen/framegen_reproject.h"
#include "present/framegen/framegen_reproject_internal.h"
#include "present/framegen/framegen_warp.h"
#include "render_gl/ring/gl_ring_ops.h"

namespace {
// At the five floats put() writes per vertex this is room for 65536 vertices.
constexpr u64 k_first_floats = 327680;
constexpr float k_small_width = 160.0f, k_small_height = 120.0f;   // a small 2-D element at most
// A view smaller than this share of the largest view's area counts as small: beside a 320 x 240
// view the limit is 0.15 * 76800 = 11520.
constexpr float k_area_share = 0.15f;
constexpr float k_moved_error = 0.04f;   // own motion per unit of depth (plus one unit)

// Kept from frame to frame and grown by doubling; only framegen_depth_release frees it.
float* s_vertices = nullptr;
u64 s_capacity = 0;   // floats
// Borrowed from framegen_moved_flags and indexed by the source's records, so it says nothing about
// the older journal's triangles.
const u8* s_moved = nullptr;   // the source's moved flags while the map is built
u32 s_moved_count = 0;

// The numbers are stored as floats in the vertices, so whatever reads the vertices depends on
// them.
enum : i32 { KIND_STATIC = 0, KIND_RIGID = 1, KIND_3D = 2, KIND_MOVED = 3 };

// Doubles until the request fits: 327685 floats wanted from a capacity of 327680 gives 655360. On
// failure the old buffer and its capacity stay as they were.
bool reserve_floats(u64 want) {
    if (want <= s_capacity) return true;
    u64 cap = s_capacity ? s_capacity : k_first_floats;
    while (cap < want) cap *= 2;
    void* p = std::realloc(s_vertices, cap * sizeof(float));
    if (!p) return false;
    s_vertices = static_cast<float*>(p), s_capacity = cap;
    return true;
}

// The write position is taken after the reserve, since growing may move the buffer. The count
// rises only once the vertex is complete.
bool put(u32* count, float x, float y, float inv_z, i32 kind, i32 view) {
    if (!reserve_floats((u64)(*count + 1) * FRAMEGEN_DEPTH_VERTEX_FLOATS)) return false;
    float* v = s_vertices + (u64)*count * FRAMEGEN_DEPTH_VERTEX_FLOATS;
    v[0] = x, v[1] = y, v[2] = inv_z, v[3] = (float)kind, v[4] = (float)view;
    ++*count;
    return true;
}

// A triangle flat at one kind (inverse depth 0, view 0).
bool put_flat(u32* count, const FramegenVertexRecord& r, float e, i32 kind) {
    // The shift is added before doubling to map texels: a corner at x 10 with a shift of 4 lands
    // at 28.
    for (int k = 0; k < 3; ++k)
        if (!put(count, 2.0f * (r.screen_x[k] + e), 2.0f * r.screen_y[k], 0.0f, kind, 0)) return false;
    return true;
}

// Takes each corner's view position through the camera pose at fraction 0 and compares it with the
// position its placement gives. One corner too far off is enough, but all three must be object
// placements with a pose, otherwise the answer is false.
bool moved_between(const FramegenCameraResult* est, const FramegenPlacement* placements, const FramegenVertexList* list,
                   u32 prim) {
    if (!est || !placements || !list || prim >= list->count || prim >= est->prims) return false;
    const FramegenVertexRecord& r = list->records[prim];
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
        const FramegenPlacement& pl = placements[3 * prim + k];
        float R[9], T[3];
        if (pl.kind != FRAMEGEN_PLACE_OBJECT || pl.view < 0 || !framegen_camera_pose_at(est, pl.view, 0.0, R, T))
            return false;
        const float* P = r.view_pos + 3 * k;
        double err2 = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double d = (double)R[3 * i] * P[0] + (double)R[3 * i + 1] * P[1] + (double)R[3 * i + 2] * P[2] +
                             T[i] - pl.position[i];
            err2 += d * d;
        }
        // The tolerance grows with depth: at depth 99 it is 0.04 * 100 = 4 units, and at depth 0
        // still 0.04.
        if (std::sqrt(err2) > k_moved_error * (std::fabs(P[2]) + 1.0f)) moved = true;
    }
    return moved;
}

// `words` points into the journal's command bytes, so a Command is valid only as long as they are.
struct Command {
    s16 op;
    const i32* words;
    i32 record;   // in the vertex list, -1 none
};

// The op is in the first two bytes and the words start at byte 8. A record index outside the
// vertex list becomes -1, so callers only need to test for a negative one.
Command command_at(const FramegenJournal* j, u32 i) {
    const u8* at = j->commands + j->command_offsets[i];
    Command c;
    std::memcpy(&c.op, at, 2);
    c.words = reinterpret_cast<const i32*>(at + 8);
    c.record = j->command_vertex && i < j->command_vertex_capacity ? j->command_vertex[i] : -1;
    if (c.record >= 0 && (u32)c.record >= j->vertices.count) c.record = -1;
    return c;
}

// The range test relies on the triangle ops being numbered consecutively, as is_rect does for the
// rectangles.
bool is_triangle(s16 op) {
    return (op >= GL_OP_FLAT_TRIANGLE && op <= GL_OP_TEXTURED_SHADED_TRIANGLE) || op == GL_OP_PROJECTED_OVERSIZE;
}
bool is_rect(s16 op) { return op >= GL_OP_FLAT_RECT && op <= GL_OP_SCALED_TEXTURED_RECT; }

// The words are x, y, width and height, with x and y made relative to the display origin. With x
// 110, origin 10, shift 4 and width 16, the edges land at texels 208 and 240.
bool put_rect(u32* count, const FramegenJournal* j, const i32* w, float e) {
    const float x = (float)(w[0] - j->display[0]) + e, y = (float)(w[1] - j->display[1]);
    return framegen_depth_rect(count, 2.0f * x, 2.0f * y, 2.0f * (x + (float)w[2]), 2.0f * y + 2.0f * (float)w[3]);
}

// classify does not give such a triangle the 3-D kind, and stamp_static treats it as a 2-D
// element.
bool keyless(const FramegenVertexRecord& r) {
    return r.vertex_keys[0] == 0 && r.vertex_keys[1] == 0 && r.vertex_keys[2] == 0;
}

// The area is held as left, top, right, bottom. The index is not checked here, so callers test it
// against the view count first.
float view_area(const FramegenCameraResult* est, i32 v) {
    const float* a = est->view[v].area;
    return (a[2] - a[0]) * (a[3] - a[1]);
}

// Pass 1 for one triangle of the source.
bool classify(u32* count, const FramegenVertexList* list, u32 p, float extra, const FramegenDepthInputs& in) {
    const FramegenVertexRecord& r = list->records[p];
    // Placements cover only the estimate's primitives; a triangle beyond them has no usable corner
    // and cannot be rigid.
    const bool have_places = in.placements && in.estimate && p < in.estimate->prims;
    const bool moved = moved_between(in.estimate, in.placements, list, p);
    i32 views[3] = {-1, -1, -1};
    bool usable[3] = {};
    for (int k = 0; k < 3; ++k) {
        if (!have_places) break;
        const FramegenPlacement& pl = in.placements[3 * p + k];
        const bool placed = pl.kind == FRAMEGEN_PLACE_CAMERA || (pl.kind == FRAMEGEN_PLACE_OBJECT && !moved);
        // A depth of at least 1 keeps the inverse depth stored below finite and no greater than 1.
        usable[k] = placed && r.view_pos[3 * k + 2] >= 1.0f;
        views[k] = pl.view;
    }
    const i32 v = views[0];
    const bool one_view = usable[0] && usable[1] && usable[2] && views[1] == v && views[2] == v;
    // Rigid needs one view for all three corners, within the four view slots, with measured
    // intrinsics, a good camera and enough area. The bounds come first because the later tests
    // index by v.
    if (one_view && v >= 0 && v <= 3 && (u32)v < in.estimate->views && in.view[v][3] != 0.0f &&
        in.estimate->view[v].ok == 1 && view_area(in.estimate, v) >= in.min_area) {
        // Inverse depth is stored because 1/z, unlike z, varies linearly across a projected
        // triangle. A corner at depth 200 gets 0.005.
        for (int k = 0; k < 3; ++k)
            if (!put(count, 2.0f * (r.screen_x[k] + extra), 2.0f * r.screen_y[k], 1.0f / r.view_pos[3 * k + 2],
                     KIND_RIGID, v))
                return false;
        return true;
    }
    // Not rigid, so the first usable corner stands for the triangle's view; -1 if there is none.
    i32 first = -1;
    for (int k = 0; k < 3 && first < 0; ++k)
        if (usable[k]) first = views[k];
    i32 kind = KIND_STATIC;
    const bool in_view = first >= 0 && first <= 3 && in.estimate && (u32)first < in.estimate->views;
    // A keyed triangle is 3-D unless it is known to lie in a small view; an unknown view still
    // counts as 3-D. The rest take their kind from the moved flags, static by default.
    if (!keyless(r) && (!in_view || view_area(in.estimate, first) >= in.min_area)) kind = KIND_3D;
    else if (s_moved && p < s_moved_count && s_moved[p]) kind = KIND_MOVED;
    return put_flat(count, r, extra, kind);
}

// Pass 2 for one journal: its small 2-D elements are static.
bool stamp_static(u32* count, const FramegenJournal* j, float e, bool is_source, const FramegenDepthInputs& in) {
    for (u32 i = 0; i < j->command_count; ++i) {
        const Command c = command_at(j, i);
        if (is_rect(c.op)) {
            // The limits are inclusive, so 160 x 120 is still stamped. Larger rectangles of the
            // source were already drawn in pass 1; those of the older frame are left out.
            if ((float)c.words[2] <= k_small_width && (float)c.words[3] <= k_small_height && !put_rect(count, j, c.words, e))
                return false;
            continue;
        }
        if (!is_triangle(c.op) || c.record < 0) continue;
        const FramegenVertexRecord& r = j->vertices.records[c.record];
        // A 2-D triangle that moved keeps the kind pass 1 gave it. The test is for the source
        // only, because the flags are indexed by its records.
        if (is_source && keyless(r) && s_moved && (u32)c.record < s_moved_count && s_moved[c.record]) continue;
        const float w = std::max({r.screen_x[0], r.screen_x[1], r.screen_x[2]}) -
                        std::min({r.screen_x[0], r.screen_x[1], r.screen_x[2]});
        const float h = std::max({r.screen_y[0], r.screen_y[1], r.screen_y[2]}) -
                        std::min({r.screen_y[0], r.screen_y[1], r.screen_y[2]});
        const float aw = r.area[2] - r.area[0], ah = r.area[3] - r.area[1];
        const bool small_2d = keyless(r) && w <= k_small_width && h <= k_small_height;
        // An empty area would multiply to 0 and pass as small, hence the two tests for a positive
        // size.
        const bool small_view = aw > 0.0f && ah > 0.0f && aw * ah < in.min_area;
        if ((small_2d || small_view) && !put_flat(count, r, e, KIND_STATIC)) return false;
    }
    return true;
}
}  // namespace

// `list` must be the one the current estimate was made from, since `prim` also indexes its
// placements.
bool framegen_prim_moved(const FramegenVertexList* list, u32 prim) {
    const FramegenPlacement* placements = nullptr;
    const FramegenCameraResult* est = framegen_plan_estimate(&placements);
    return moved_between(est, placements, list, prim);
}

// Takes corners already in map texels, unlike put_flat, which doubles screen positions. The two
// triangles share the diagonal from (x1, y0) to (x0, y1).
bool framegen_depth_rect(u32* count, float x0, float y0, float x1, float y1) {
    const float xs[6] = {x0, x1, x0, x1, x1, x0}, ys[6] = {y0, y0, y1, y0, y1, y1};
    for (int k = 0; k < 6; ++k)
        if (!put(count, xs[k], ys[k], 0.0f, KIND_STATIC, 0)) return false;
    return true;
}

// Solves screen = centre + X * H / Z for the centre at each camera-placed corner and averages per
// view. With screen x 310, X 50, H 300 and Z 100 the centre is 310 - 150 = 160. Each row becomes
// centre x, centre y, mean H and a valid flag.
void framegen_view_intrinsics(const FramegenVertexList* list, const FramegenCameraResult* estimate,
                              const FramegenPlacement* placements, float view[4][4]) {
    double sum[4][3] = {};
    u32 n[4] = {};
    const u32 records = placements && estimate ? std::min(list->count, estimate->prims) : 0;
    for (u32 p = 0; p < records; ++p) {
        const FramegenVertexRecord& r = list->records[p];
        for (int k = 0; k < 3; ++k) {
            const FramegenPlacement& pl = placements[3 * p + k];
            const double X = r.view_pos[3 * k], Y = r.view_pos[3 * k + 1], Z = r.view_pos[3 * k + 2];
            const double H = r.proj_distance[k];
            // Written as negated comparisons so that a NaN depth or distance is rejected too.
            if (pl.kind != FRAMEGEN_PLACE_CAMERA || pl.view < 0 || pl.view > 3 || !(Z >= 1.0) || !(H > 0.0)) continue;
            sum[pl.view][0] += r.screen_x[k] - X * H / Z;
            sum[pl.view][1] += r.screen_y[k] - Y * H / Z;
            sum[pl.view][2] += H;
            ++n[pl.view];
        }
    }
    for (int v = 0; v < 4; ++v) {
        // No samples: the flag 0 keeps classify from calling anything in this view rigid, and the
        // division below is avoided.
        if (n[v] == 0) {
            view[v][0] = 0.0f, view[v][1] = 0.0f, view[v][2] = 1.0f, view[v][3] = 0.0f;
            continue;
        }
        for (int i = 0; i < 3; ++i) view[v][i] = (float)(sum[v][i] / n[v]);
        view[v][3] = 1.0f;
    }
}

// Gives 0 without an estimate, and then no view counts as small.
float framegen_min_view_area(const FramegenCameraResult* estimate) {
    float largest = 0.0f;
    const u32 views = estimate ? std::min(estimate->views, FRAMEGEN_MAX_VIEWS) : 0;
    for (u32 v = 0; v < views; ++v) largest = std::max(largest, view_area(estimate, (i32)v));
    return k_area_share * largest;
}

bool framegen_depth_build(const FramegenJournal* source, const FramegenJournal* other, float extra,
                          const FramegenDepthInputs& in, u32* count) {
    *count = 0;
    const FramegenVertexList* list = &source->vertices;
    // An invalid older journal is treated like none. A null result is a failure only when there
    // are triangles to have flags for.
    s_moved = framegen_moved_flags(list, other && other->valid ? &other->vertices : nullptr);
    s_moved_count = list->count;
    if (!s_moved && list->count > 0) return false;
    // Goes in command order, so the map keeps the frame's own overdraw. Triangles without a vertex
    // record are skipped.
    for (u32 i = 0; i < source->command_count; ++i) {
        const Command c = command_at(source, i);
        if (is_triangle(c.op) && c.record >= 0) {
            if (!classify(count, list, (u32)c.record, extra, in)) return false;
        } else if (is_rect(c.op) && !put_rect(count, source, c.words, extra)) {
            return false;
        }
    }
    // Runs after the whole of pass 1, because a stamp covers only what comes before it in the
    // buffer.
    if (!stamp_static(count, source, extra, true, in)) return false;
    if (other && other->valid) {
        // Brings the older frame's columns in line with the source's: with 8 extra columns there,
        // 4 in the source and a shift of 4, the older elements move by 8.
        const float e = (float)(other->extra_columns - source->extra_columns) + extra;
        if (!stamp_static(count, other, e, false, in)) return false;
    }
    return true;
}

// The pointer holds until a later build grows the buffer or it is released.
const float* framegen_depth_vertices() { return s_vertices; }

// The moved flags are freed by their own release function; here only the borrowed pointer is
// dropped.
void framegen_depth_release() {
    std::free(s_vertices);
    framegen_moved_flags_release();
    s_vertices = nullptr, s_capacity = 0;
    s_moved = nullptr, s_moved_count = 0;
}
