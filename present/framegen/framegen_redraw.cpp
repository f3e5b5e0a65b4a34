// Replay rules. The clears at the start of a real frame are not replayed
// (the real image underneath stays the background); state records are
// applied as the executor applies them; triangles take their in-between
// positions (warped by the camera estimate, moved with their matched
// counterpart, or as recorded) and sub-pixel positions travel as precise
// vertices. After a reprojection only small textured objects that moved
// on their own are drawn, interpolated in view space.
#include "present/framegen/framegen_redraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gpu/renderer/renderer.h"
#include "present/framegen/framegen_plan.h"
#include "present/framegen/framegen_reproject.h"
#include "present/framegen/framegen_warp.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_projected.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/wide/gl_wide.h"

namespace {
constexpr float k_match_tolerance = FRAMEGEN_MATCH_TOLERANCE;
// Largest bounding box, in recorded screen units, of an object still drawn on its own after a
// reprojection. A box of exactly 96 by 64 passes; anything wider or taller is skipped.
constexpr float k_moving_max_w = 96.0f, k_moving_max_h = 64.0f;
// Bit number in seen_views for a triangle with no view on any of its three placements. View
// numbers above it are clamped to it too, which keeps the shift small.
constexpr u32 k_no_view = 4;

// Scratch arrays kept from one replay to the next and grown when needed. Vertex i of record p is
// at 3 * p + i, and capacity counts vertices, not records.
struct Positions {
    float* x;
    float* y;
    const u8* moved;   // after a reprojection: the source's moved flags
    u32 capacity;
} s_pos = {};
// Zeroed at the start of each replay and handed only to the warp, so a replay in plain or matched
// mode leaves zeros here.
float s_margins[4 * FRAMEGEN_MAX_VIEWS] = {};

// Makes room for three vertices per record: 100 records need 300 floats in each array. On failure
// the old capacity stays, so callers must fall back to recorded positions.
bool grow_positions(u32 records) {
    const u64 n = (u64)records * 3;
    if (n <= s_pos.capacity) return true;
    float* x = static_cast<float*>(std::realloc(s_pos.x, n * sizeof(float)));
    if (!x) return false;
    // Stored at once, because realloc may already have freed the old block. If the second array
    // then fails, x is merely larger than the capacity says.
    s_pos.x = x;
    float* y = static_cast<float*>(std::realloc(s_pos.y, n * sizeof(float)));
    if (!y) return false;
    s_pos.y = y;
    s_pos.capacity = (u32)n;
    return true;
}

// Gives each vertex its recorded position before the matched lerp runs, so a record the lerp
// leaves alone still has a usable position.
void copy_recorded(const FramegenVertexList& list) {
    for (u32 p = 0; p < list.count; ++p) {
        std::memcpy(s_pos.x + 3 * p, list.records[p].screen_x, 3 * sizeof(float));
        std::memcpy(s_pos.y + 3 * p, list.records[p].screen_y, 3 * sizeof(float));
    }
}

struct Replay {
    const RendererBackend* t;
    const FramegenJournal* source;
    const FramegenJournal* other;
    const FramegenPlacement* placements;   // of the source's records, or null
    // In view_space_positions 0 stands for the matched point and 1 for the recorded one.
    double f;
    GLuint wide_framebuffer;
    bool reprojected;
    i32 mode;
    // Set by the first triangle, rectangle or line that gets through. Until then fills count as
    // the frame's opening clears and are dropped.
    bool drawn;
    u32 seen_views;         // bit v: a camera-placed triangle of view v was seen (bit 4: no view)
    // Vertex depths have been set for the next triangle, which must then be sent with precise
    // vertices even at whole positions.
    bool depths_pending;
    i32 display_x, display_y, display_w, display_h;
    i32 area[4];            // the current draw area: left, top, right, bottom
};

// Precise vertices, perspective w and depths belong to one triangle. Each way out of draw_triangle
// comes through here, so that a skipped triangle cannot leave its values to the next one.
void clear_pending(Replay& r) {
    if (r.t->set_precise_vertices) r.t->set_precise_vertices(false, 0, 0, 0, 0, 0, 0);
    if (r.t->set_perspective_w) (void)r.t->set_perspective_w(false, 0.0f, 0.0f, 0.0f);
    if (r.t->set_vertex_depths) r.t->set_vertex_depths(false, 0.0f, 0.0f, 0.0f);
    r.depths_pending = false;
}

// The wide target is entered only if there is one and the key equals the displayed buffer's left
// edge. A request for any other key ends wide drawing, so those draws stay out of the displayed
// buffer's wide image.
void set_wide_drawing(Replay& r, bool on, u32 key) {
    if (on && r.wide_framebuffer && (i32)key == r.display_x) {
        if (r.t->begin_wide_target) (void)r.t->begin_wide_target(key);
    } else if (r.t->end_wide_target) {
        r.t->end_wide_target();
    }
}

// After a reprojection: the positions of a primitive that moved on its own,
// interpolated in view space between its matched points; false to skip it.
bool view_space_positions(const Replay& r, u32 p, float* sx, float* sy) {
    const FramegenVertexRecord& rec = r.source->vertices.records[p];
    for (i32 i = 0; i < 3; ++i) {
        const FramegenPlacement& pl = r.placements[3 * p + i];
        const float X = rec.view_pos[3 * i], Y = rec.view_pos[3 * i + 1], Z = rec.view_pos[3 * i + 2];
        const float H = rec.proj_distance[i];
        const double mX = pl.position[0], mY = pl.position[1], mZ = pl.position[2];
        // Written as a negated test so that NaN is refused along with depths below 1, before the
        // divisions by Z and Zt.
        if (!(Z >= 1.0f)) return false;
        const double Zt = mZ + ((double)Z - mZ) * r.f;
        if (!(Zt >= 1.0)) return false;
        // Adds the change in projection to the recorded position, so the projection centre cancels
        // out and need not be known. With H 256, both depths 512, X 100, mX 80 and f 0.5, the
        // point in between is 90 and the shift is 256 * (90 - 100) / 512 = -5 pixels.
        sx[i] = (float)(rec.screen_x[i] + H * ((mX + (X - mX) * r.f) / Zt - (double)X / Z));
        sy[i] = (float)(rec.screen_y[i] + H * ((mY + (Y - mY) * r.f) / Zt - (double)Y / Z));
    }
    return true;
}

// Where the triangle of record p is drawn (display-relative); false to skip.
bool triangle_positions(Replay& r, s16 op, u32 p, float* sx, float* sy) {
    const FramegenVertexRecord& rec = r.source->vertices.records[p];
    if (r.reprojected) {
        // The mode is tested first because the moved flags are only set up for this replay in
        // matched mode. A flagged record takes its 2-D interpolated position here and does not go
        // through the view, op and size tests below.
        if (r.mode == FRAMEGEN_REDRAW_MATCHED && s_pos.moved[p]) {
            std::memcpy(sx, s_pos.x + 3 * p, 3 * sizeof(float));
            std::memcpy(sy, s_pos.y + 3 * p, 3 * sizeof(float));
            return true;
        }
        if (!r.placements) return false;
        u32 v = k_no_view;
        bool camera = false;
        for (i32 i = 0; i < 3; ++i) {
            const FramegenPlacement& pl = r.placements[3 * p + i];
            // The first vertex that has a view decides for the whole triangle.
            if (v == k_no_view && pl.view >= 0) v = std::min<u32>((u32)pl.view, k_no_view);
            camera = camera || pl.kind == FRAMEGEN_PLACE_CAMERA;
        }
        // Triangles of a view are skipped until a camera-placed one has been seen, and that one is
        // skipped as well. For view 1 it sets bit 1 (value 2) and returns false; the next triangle
        // of view 1 goes on to the tests below.
        if (!(r.seen_views & (1u << v))) {
            if (camera) r.seen_views |= 1u << v;
            return false;
        }
        if (op != GL_OP_TEXTURED_TRIANGLE && op != GL_OP_TEXTURED_SHADED_TRIANGLE && op != GL_OP_PROJECTED_OVERSIZE)
            return false;
        // The size is measured on the recorded positions, not on the interpolated ones.
        const float w = *std::max_element(rec.screen_x, rec.screen_x + 3) - *std::min_element(rec.screen_x, rec.screen_x + 3);
        const float h = *std::max_element(rec.screen_y, rec.screen_y + 3) - *std::min_element(rec.screen_y, rec.screen_y + 3);
        if (w > k_moving_max_w || h > k_moving_max_h || !framegen_prim_moved(&r.source->vertices, p)) return false;
        return view_space_positions(r, p, sx, sy);
    }
    if (r.mode == FRAMEGEN_REDRAW_WARPED) {
        for (i32 i = 0; i < 3; ++i) {
            sx[i] = s_pos.x[3 * p + i], sy[i] = s_pos.y[3 * p + i];
            // One vertex without a valid position drops the whole triangle; NaN must not reach the
            // integer conversions in draw_triangle.
            if (std::isnan(sx[i]) || std::isnan(sy[i])) return false;
        }
        return true;
    }
    std::memcpy(sx, rec.screen_x, 3 * sizeof(float));
    std::memcpy(sy, rec.screen_y, 3 * sizeof(float));
    return true;
}

// 16.16 fixed point: 1.5 becomes 98304. The value must stay below 32768 in size to fit 32 bits.
i32 fixed16(double v) { return (i32)std::lround(v * 65536.0); }

void draw_triangle(Replay& r, s16 op, const u32* w, u32 bytes, i32 command) {
    // Maps the command to its vertex record; a negative index means it has none, and the triangle
    // is not drawn.
    const i32 p = r.source->command_vertex[command];
    float sx[3], sy[3];
    if (p < 0 || !triangle_positions(r, op, (u32)p, sx, sy)) {
        clear_pending(r);
        return;
    }
    double px[3], py[3];
    // From display-relative positions to VRAM coordinates, where the displayed buffer starts at
    // display_x, display_y.
    for (i32 i = 0; i < 3; ++i) px[i] = (double)sx[i] + r.display_x, py[i] = (double)sy[i] + r.display_y;
    const RendererBackend* t = r.t;
    if (op == GL_OP_PROJECTED_OVERSIZE) {
        // 24 doubles (192 bytes) followed by six words (24 bytes).
        if (bytes < 216) return clear_pending(r);
        double block[24];
        std::memcpy(block, w, sizeof block);
        for (i32 i = 0; i < 3; ++i) {
            // The block holds x and y already multiplied by w, so the new position is scaled by
            // the vertex's recorded w: x 100 with w 2 is stored as 200. The other values stay as
            // recorded.
            const double hw = block[GL_PROJECTED_VALUES * i + 2];
            block[GL_PROJECTED_VALUES * i] = px[i] * hw;
            block[GL_PROJECTED_VALUES * i + 1] = py[i] * hw;
        }
        const u32* a = w + sizeof block / 4;
        (void)projected_oversize(block, a[0], a[1], a[2], (i32)a[3], (i32)a[4], (i32)a[5]);
    } else {
        i32 rx[3], ry[3];
        bool exact = true;
        for (i32 i = 0; i < 3; ++i) {
            // Rounds to the nearest pixel, halves upward: 10.5 becomes 11 and marks the triangle
            // as not exact.
            rx[i] = (i32)std::floor(px[i] + 0.5), ry[i] = (i32)std::floor(py[i] + 0.5);
            exact = exact && rx[i] == px[i] && ry[i] == py[i];
        }
        // The draw calls below take whole pixels only, so the fraction travels separately and must
        // be set before the call. Without this entry the backend gets just the rounded positions.
        if ((!exact || r.depths_pending) && t->set_precise_vertices)
            t->set_precise_vertices(true, fixed16(px[0]), fixed16(py[0]), fixed16(px[1]), fixed16(py[1]),
                                    fixed16(px[2]), fixed16(py[2]));
        switch (op) {
        case GL_OP_FLAT_TRIANGLE:
            // Seven words: three x, y pairs, which the new positions replace, and the colour in
            // w[6]. The other cases likewise take only the attributes from the record.
            if (bytes < 28) return clear_pending(r);
            t->draw_flat_triangle(rx[0], ry[0], rx[1], ry[1], rx[2], ry[2], (u16)w[6]);
            break;
        case GL_OP_SHADED_TRIANGLE:
            if (bytes < 36) return clear_pending(r);
            t->draw_shaded_triangle(rx[0], ry[0], (u16)w[2], rx[1], ry[1], (u16)w[5], rx[2], ry[2], (u16)w[8]);
            break;
        case GL_OP_TEXTURED_TRIANGLE:
            if (bytes < 60) return clear_pending(r);
            t->draw_textured_triangle(rx[0], ry[0], w[2], w[3], rx[1], ry[1], w[6], w[7], rx[2], ry[2], w[10], w[11],
                                      w[12], w[13], w[14]);
            break;
        // Textured and shaded: replay_command sends no other op this far.
        default:
            if (bytes < 76) return clear_pending(r);
            t->draw_textured_shaded_triangle(rx[0], ry[0], w[2], w[3], w[4], rx[1], ry[1], w[7], w[8], w[9], rx[2],
                                             ry[2], w[12], w[13], w[14], w[15], w[16], w[17], w[18] != 0);
        }
    }
    clear_pending(r);
    r.drawn = true;
}

// Whether rectangles and lines are drawn at all: the draw area must touch the display. Its right
// and bottom edges are inclusive, so with a display of 320 columns at x 0 an area starting at 320
// is outside and one ending at 0 is inside.
bool inside(const Replay& r) {
    if (r.reprojected) return false;
    return r.area[2] >= r.display_x && r.area[0] < r.display_x + r.display_w && r.area[3] >= r.display_y &&
           r.area[1] < r.display_y + r.display_h;
}

void fill(Replay& r, const u32* w, u32 bytes) {
    if (r.reprojected || !r.drawn || bytes < 20) return;
    const i32 x = (i32)w[0], y = (i32)w[1], fw = (i32)w[2], fh = (i32)w[3];
    if (!(x < r.display_x + r.display_w && x + fw > r.display_x)) return;
    r.drawn = true;
    if (y < r.display_y + r.display_h && y + fh > r.display_y) r.t->fill_rect(x, y, fw, fh, (u16)w[4]);
}

// Checks the three floats after the enable word. NaN fails the comparison as well.
bool all_positive(const u32* w) {
    float v[3];
    std::memcpy(v, w + 1, sizeof v);
    return v[0] > 0.0f && v[1] > 0.0f && v[2] > 0.0f;
}

f32 word_float(u32 w) {
    f32 v;
    std::memcpy(&v, &w, 4);
    return v;
}

void replay_command(Replay& r, s16 op, const u32* w, u32 bytes, i32 command) {
    const RendererBackend* t = r.t;
    // The words a state record must have before it is applied.
    auto has = [&](u32 words) { return bytes >= 4 * words; };
    switch (op) {
    case GL_OP_SEMI_TRANSPARENCY:
        if (has(2)) t->set_semi_transparency(w[0] != 0, w[1] & 3);
        return;
    case GL_OP_MASK_BITS:
        if (has(2)) t->set_mask_bits(w[0] != 0, w[1] != 0);
        return;
    case GL_OP_TEXTURE_WINDOW:
        if (has(1)) t->set_texture_window(w[0]);
        return;
    case GL_OP_TEXTURE_COLOR:
        if (has(4)) t->set_texture_color((u8)w[0], (u8)w[1], (u8)w[2], w[3] != 0);
        return;
    case GL_OP_PERSPECTIVE_W:
        // A zero, negative or NaN value switches perspective off for the next triangle instead of
        // being passed on.
        if (has(4) && t->set_perspective_w)
            (void)t->set_perspective_w(w[0] != 0 && all_positive(w), word_float(w[1]), word_float(w[2]),
                                       word_float(w[3]));
        return;
    case GL_OP_FILL_RECT: return fill(r, w, bytes);
    case GL_OP_FLAT_TRIANGLE:
    case GL_OP_SHADED_TRIANGLE:
    case GL_OP_TEXTURED_TRIANGLE:
    case GL_OP_TEXTURED_SHADED_TRIANGLE:
    case GL_OP_PROJECTED_OVERSIZE: return draw_triangle(r, op, w, bytes, command);
    case GL_OP_FLAT_RECT:
    case GL_OP_TEXTURED_RECT:
    case GL_OP_SCALED_TEXTURED_RECT:
    case GL_OP_FLAT_LINE:
    case GL_OP_SHADED_LINE: {
        // Rectangles and lines have no in-between position; they are drawn where they were
        // recorded.
        if (!inside(r)) return;
        const i32* a = reinterpret_cast<const i32*>(w);
        if (op == GL_OP_FLAT_RECT && has(5)) t->draw_flat_rect(a[0], a[1], a[2], a[3], (u16)w[4]);
        else if (op == GL_OP_TEXTURED_RECT && has(9))
            t->draw_textured_rect(a[0], a[1], a[2], a[3], w[4], w[5], w[6], w[7], w[8]);
        else if (op == GL_OP_SCALED_TEXTURED_RECT && has(11))
            t->draw_scaled_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], w[8], w[9], w[10]);
        else if (op == GL_OP_FLAT_LINE && has(5)) t->draw_flat_line(a[0], a[1], a[2], a[3], (u16)w[4]);
        else if (op == GL_OP_SHADED_LINE && has(6)) t->draw_shaded_line(a[0], a[1], (u16)w[2], a[3], a[4], (u16)w[5]);
        else return;
        r.drawn = true;
        return;
    }
    case GL_OP_DRAW_AREA:
        if (!has(4)) return;
        // Kept as well as applied, because inside() judges later rectangles and lines by it.
        for (i32 i = 0; i < 4; ++i) r.area[i] = (i32)w[i];
        t->set_draw_area(r.area[0], r.area[1], r.area[2], r.area[3]);
        return;
    case GL_OP_DRAW_OFFSET:
        if (has(2)) t->set_draw_offset((i32)w[0], (i32)w[1]);
        return;
    case GL_OP_WIDE_WINDOW:
        if (has(4) && t->set_wide_window) t->set_wide_window(w[0] != 0, (i32)w[1], (i32)w[2], (i32)w[3]);
        return;
    case GL_OP_BEGIN_WIDE_TARGET:
        // Triangles still batched belong to the target in use so far, so they go out before the
        // switch.
        gl_flush_batches();
        if (has(1)) set_wide_drawing(r, true, w[0]);
        return;
    case GL_OP_END_WIDE_TARGET:
        gl_flush_batches();
        set_wide_drawing(r, false, 0);
        return;
    case GL_OP_FILL_WIDE_ROWS:
    case GL_OP_FILL_WIDE_COLUMNS:
        // The first word is the wide target's key; fills for a buffer other than the displayed one
        // are left out.
        if (!r.wide_framebuffer || r.reprojected || !has(4) || (i32)w[0] != r.display_x) return;
        if (op == GL_OP_FILL_WIDE_ROWS && t->fill_wide_rows) t->fill_wide_rows((i32)w[0], (i32)w[1], (i32)w[2], (u16)w[3]);
        else if (op == GL_OP_FILL_WIDE_COLUMNS && has(5) && t->fill_wide_columns)
            t->fill_wide_columns((i32)w[0], (i32)w[1], (i32)w[2], (u16)w[3], w[4]);
        return;
    case GL_OP_WIDESCREEN_STATE:
        if (has(3)) gl_rt_set_widescreen_state((i32)w[0], (i32)w[1], (i32)w[2]);
        return;
    case GL_OP_VERTEX_DEPTHS:
        if (has(4) && t->set_vertex_depths) {
            r.depths_pending = w[0] != 0 && all_positive(w);
            t->set_vertex_depths(r.depths_pending, word_float(w[1]), word_float(w[2]), word_float(w[3]));
        }
        return;
    case GL_OP_DITHER:
        if (has(1) && t->set_dither) t->set_dither(w[0] != 0);
        return;
    default: return;   // copies, pokes, uploads, notes and the like are not part of a picture
    }
}

// Step 2: the positions and their mode.
i32 choose_positions(Replay& r) {
    const FramegenVertexList& list = r.source->vertices;
    if (r.reprojected) {
        if (!r.other || !grow_positions(list.count)) return FRAMEGEN_REDRAW_PLAIN;
        // From here on a null result only means plain mode, in which triangle_positions does not
        // read the flags.
        s_pos.moved = framegen_moved_flags(&list, &r.other->vertices);
        if (!s_pos.moved) return FRAMEGEN_REDRAW_PLAIN;
        copy_recorded(list);
        // The weight is turned round for the lerp: f 0.25 is passed as 0.75.
        framegen_lerp_matched_prims(&list, &r.other->vertices, 1.0 - r.f, s_pos.x, s_pos.y, k_match_tolerance);
        return FRAMEGEN_REDRAW_MATCHED;
    }
    const FramegenPlacement* placements = nullptr;
    const FramegenCameraResult* estimate = framegen_plan_estimate(&placements);
    // Placements are indexed by record, so an estimate made for a list of another length would
    // pair records with the wrong placements or run past the end.
    if (!placements || !estimate || estimate->prims != list.count || !grow_positions(list.count))
        return FRAMEGEN_REDRAW_PLAIN;
    // A copy, so the warp cannot change the plan's own estimate.
    FramegenCameraResult e = *estimate;
    framegen_warp_vertices(&list, &e, placements, r.f, s_pos.x, s_pos.y, s_margins);
    // Runs after the warp because it works on the same arrays, putting matched primitives over
    // their warped positions.
    if (r.other)
        framegen_lerp_matched_prims(&list, &r.other->vertices, 1.0 - r.f, s_pos.x, s_pos.y, k_match_tolerance);
    return FRAMEGEN_REDRAW_WARPED;
}
}  // namespace

// Points at static storage that the next replay overwrites.
const float* framegen_redraw_margins() { return s_margins; }

// Chooses the positions first, then restores the state the source frame began with, then runs its
// commands in recorded order. Returns the mode used; a missing or invalid source returns plain
// before any drawing call.
i32 framegen_redraw_journal(const FramegenJournal* other, const FramegenJournal* source, double f,
                            GLuint wide_framebuffer, bool reprojected) {
    std::memset(s_margins, 0, sizeof s_margins);
    if (!source || !source->valid) return FRAMEGEN_REDRAW_PLAIN;
    const RendererBackend* t = gl_ring_direct_table();
    Replay r{};
    r.t = t;
    r.source = source;
    r.other = other && other->valid ? other : nullptr;
    r.f = f;
    r.wide_framebuffer = wide_framebuffer;
    r.reprojected = reprojected;
    r.display_x = source->display[0], r.display_y = source->display[1];
    r.display_w = source->display[2], r.display_h = source->display[3];
    const FramegenPlacement* placements = nullptr;
    const FramegenCameraResult* estimate = framegen_plan_estimate(&placements);
    // Placements are used only when the estimate covers exactly this source's records. Otherwise
    // they stay null, and after a reprojection only records flagged as moved can be drawn.
    if (placements && estimate && estimate->prims == source->vertices.count) r.placements = placements;
    r.mode = choose_positions(r);

    // Step 3: the frame's draw state at its start.
    const i32* s = source->snapshot;
    t->set_semi_transparency(s[FG_SNAP_SEMI_ENABLED] != 0, (u32)s[FG_SNAP_SEMI_MODE]);
    t->set_mask_bits(s[FG_SNAP_SET_MASK] != 0, s[FG_SNAP_CHECK_MASK] != 0);
    // Packs four fields five bits apart into one word: mask x 3 with offset y 1 gives 3 + 32768 =
    // 32771.
    t->set_texture_window((u32)s[FG_SNAP_TW_MASK_X] | (u32)s[FG_SNAP_TW_MASK_Y] << 5 |
                          (u32)s[FG_SNAP_TW_OFFSET_X] << 10 | (u32)s[FG_SNAP_TW_OFFSET_Y] << 15);
    t->set_texture_color((u8)s[FG_SNAP_TEX_R], (u8)s[FG_SNAP_TEX_G], (u8)s[FG_SNAP_TEX_B], s[FG_SNAP_TEX_RAW] != 0);
    // Copies four snapshot entries in one go, so left, top, right and bottom must stay adjacent
    // and in that order.
    std::memcpy(r.area, &s[FG_SNAP_AREA_LEFT], sizeof r.area);
    t->set_draw_area(r.area[0], r.area[1], r.area[2], r.area[3]);
    t->set_draw_offset(s[FG_SNAP_OFFSET_X], s[FG_SNAP_OFFSET_Y]);
    if (t->set_wide_window)
        t->set_wide_window(s[FG_SNAP_WINDOW_ANCHOR] != 0, s[FG_SNAP_WINDOW_ORIGIN], s[FG_SNAP_WINDOW_LEFT],
                           s[FG_SNAP_WINDOW_RIGHT]);
    gl_rt_set_widescreen_state(s[FG_SNAP_FLAT_BACKDROP], s[FG_SNAP_SPLIT_WIDTH], s[FG_SNAP_WORLD_TAGGING]);
    set_wide_drawing(r, s[FG_SNAP_WIDE_ACTIVE] != 0, (u32)s[FG_SNAP_WIDE_KEY]);
    // Drops one-triangle state left from earlier drawing before the first command can pick it up.
    clear_pending(r);

    // Step 4: every command in order.
    for (u32 c = 0; c < source->command_count; ++c) {
        const u8* at = source->commands + source->command_offsets[c];
        // Each command has an 8-byte header: opcode and draw tag as 16-bit values, then the
        // payload size in bytes. The payload is read as words, so it must lie on a 4-byte
        // boundary.
        s16 head[2];
        u32 bytes;
        std::memcpy(head, at, 4);
        std::memcpy(&bytes, at + 4, 4);
        gl_rt_set_draw_tags(head[1]);
        replay_command(r, head[0], reinterpret_cast<const u32*>(at + 8), bytes, (i32)c);
    }
    gl_rt_set_draw_tags(0);
    // Sends out what is still batched, then the wide queue, so no draw of this replay is left
    // waiting when the caller goes on.
    gl_flush_batches();
    gl_flush_wide_queue();
    return r.mode;
}
