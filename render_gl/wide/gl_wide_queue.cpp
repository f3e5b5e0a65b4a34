// Replication of drawn batches into the current native-wide surface: the
// batch's class decides how its x coordinates are widened, textured world
// batches wholly inside the 4:3 span are left to the centre compose, and
// the rest is drawn into the side surface at once or queued and replayed
// together, one framebuffer switch per change of target.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gpu/widescreen/widescreen.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/gl_options.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/wide/gl_wide_queue.h"
#include "render_gl/window/gl_window_tiles.h"

namespace {
// Entries wait here in draw order and their vertices lie end to end in s_pool. An entry keeps an
// index, not a pointer, because the pool can reallocate while batches are added. Both are emptied
// together, since an offset means nothing without its pool.
std::vector<WideQueueEntry> s_entries;
std::vector<float> s_pool;
i32 s_queue_switch = -1;   // -1 unread
GlWideDrawStub s_stub = nullptr;

constexpr i32 COLOR_FLOATS = (i32)(sizeof(ColorVertex) / sizeof(float));
constexpr i32 TEXTURED_FLOATS = (i32)(sizeof(TexturedVertex) / sizeof(float));

// A negative scale is a flag as well as a factor: it selects the edge-only stretch in
// transformed().
struct Transform {
    float scale, centre;
};

bool flat_backdrop() {
    if (gl_ring_is_render_thread()) return gl_rt_draw_state().flat_backdrop != 0;
    return ws_is_nw_flat_backdrop();
}

// Widening of a class about the middle of the 4:3 view, in VRAM x. Class 1 scales everything by W
// / view: with W 428, X 54 and key 0 the view is 320, k is 1.3375 and the centre 160, so x 0 goes
// to -54 and x 320 to 374, which the offset X turns into surface columns 0 and 428.
Transform transform_of(i32 cls) {
    const GlWideState& w = gl_wide;
    const i32 view = w.width - 2 * w.extra;
    if (cls == 0 || view <= 0) return {1.0f, 0.0f};
    float k = (float)w.width / (float)view;
    if (cls == 2) {
        const i32 p = ws_settings().nw_textured_edge_scale;
        // Class 2 takes its factor from the setting when that is 100 to 400 percent, otherwise W /
        // view; the minus sign marks it for the edge-only stretch.
        k = p >= 100 && p <= 400 ? -(float)p / 100.0f : -k;
    }
    return {k, (float)view * 0.5f + (float)w.target_key};
}

// The x mapping on the CPU, needed only for the bounds of a stencil mark: the vertices go to GL
// unwidened, with scale and centre as uniforms.
float transformed(float x, const Transform& t) {
    if (t.scale == 1.0f && t.centre == 0.0f) return x;
    const float d = x - t.centre, k = std::fabs(t.scale);
    if (t.scale >= 0.0f) return d * k + t.centre;
    // Class 2 leaves x alone within `span` of the centre and stretches only the distance beyond
    // it. With W 428, centre 160 and a factor of 2 the span is 107: x 250 stays, while x 310
    // (distance 150) becomes 160 + 107 + 43 * 2 = 353.
    const float span = (float)gl_wide.width * 0.5f / k;
    if (std::fabs(d) <= span) return x;
    return t.centre + (d < 0.0f ? -1.0f : 1.0f) * (span + (std::fabs(d) - span) * k);
}

struct Bounds {
    float x0, y0, x1, y1;
};

// Needs at least one vertex, which the replicate entry points ensure. `stride` counts floats, and
// x and y must be the first two floats of a vertex.
Bounds bounds_of(const float* v, i32 count, i32 stride) {
    Bounds b{v[0], v[1], v[0], v[1]};
    for (i32 i = 1; i < count; ++i) {
        const float* p = v + (size_t)i * (size_t)stride;
        b.x0 = std::min(b.x0, p[0]), b.x1 = std::max(b.x1, p[0]);
        b.y0 = std::min(b.y0, p[1]), b.y1 = std::max(b.y1, p[1]);
    }
    return b;
}

// Sets both programs, since a replay mixes colour and textured entries. Uniform values stay with
// their program, so whoever changes them for a side surface or tile must call restore_uniforms()
// before VRAM drawing goes on.
void set_position_uniforms(float xoff, float xhalf, float xscale, float xcenter, float shift, i32 scale) {
    const GlObjects& o = gl_objects;
    gl.UseProgram(o.color_program);
    gl.Uniform1f(o.color_u.xoff, xoff);
    gl.Uniform1f(o.color_u.xhalf, xhalf);
    gl.Uniform1f(o.color_u.xscale, xscale);
    gl.Uniform1f(o.color_u.xcenter, xcenter);
    gl.Uniform1f(o.color_u.shift, shift);
    gl.Uniform1i(o.color_u.scale, scale);
    gl.UseProgram(o.textured_program);
    gl.Uniform1f(o.textured_u.xoff, xoff);
    gl.Uniform1f(o.textured_u.xhalf, xhalf);
    gl.Uniform1f(o.textured_u.xscale, xscale);
    gl.Uniform1f(o.textured_u.xcenter, xcenter);
    gl.Uniform1f(o.textured_u.shift, shift);
    gl.Uniform1i(o.textured_u.scale, scale);
    gl.UseProgram(0);
}

void draw_into(const GlDrawTarget& t, const WideQueueEntry& e, const float* v) {
    if (e.kind == WIDE_ENTRY_COLOR)
        gl_color_draw_to(t, e.color, (const ColorVertex*)v, e.count, e.check_mask != 0);
    else
        gl_textured_draw_to(t, e.textured, (const TexturedVertex*)v, e.count, e.check_mask != 0);
}

// An entry drawn into its side surface at E, scissored.
void draw_entry(const WideQueueEntry& e, const float* v) {
    if (s_stub) {
        s_stub(e, v);
        return;
    }
    // Scale and width are read at draw time, not stored in the entry, so the queue has to be
    // flushed before either changes.
    const i32 k = gl_scale.effective_scale;
    set_position_uniforms((float)e.x_offset, (float)gl_wide.width * 0.5f, e.x_scale, e.x_centre,
                          gl_objects.shift_effective, k);
    const GlDrawTarget t = {(GLuint)e.framebuffer, gl_wide.width * k, 512 * k,         k,    e.scissor[0] * k,
                            e.scissor[1] * k,      e.scissor[2] * k,  e.scissor[3] * k, false};
    draw_into(t, e, v);
}

// Back to the VRAM surface's mapping: no offset, half of its 1024 columns, no widening, the
// surface scale. With a stub set no uniform was touched.
void restore_uniforms() {
    if (!s_stub) set_position_uniforms(0.0f, 512.0f, 1.0f, 0.0f, gl_objects.shift_surface, gl_scale.surface_scale);
}

// The entries whose draw area meets a tile, drawn into it at E.
void replay_into_tiles() {
    if (!gl_window_has_tiles()) return;
    const i32 k = gl_scale.effective_scale;
    for (i32 i = 0; i < gl_window.count; ++i) {
        const GlWindowTile& tile = gl_window.tiles[i];
        bool bound = false;
        for (const WideQueueEntry& e : s_entries) {
            // The draw area's right and bottom are inclusive and a tile's x1 is exclusive, hence
            // the + 1 here and in the scissor height. An area of 0..399 on a tile of 320..640
            // gives left 320, right 400: scissor x 0, 80 columns wide before scaling.
            const i32 left = std::max(e.area[0], tile.x0), right = std::min(e.area[2] + 1, tile.x1);
            const i32 top = std::max(e.area[1], 0), bottom = std::min(e.area[3], 511);
            if (left >= right || top > bottom) continue;
            const float* v = s_pool.data() + e.offset;
            if (s_stub) {
                s_stub(e, v);
                continue;
            }
            // The uniforms depend on the tile alone, so they are set once, at the first entry that
            // meets it. Tiles show VRAM columns unwidened, so the entry's own scale and centre are
            // not used.
            if (!bound)
                set_position_uniforms((float)-tile.x0, (float)(tile.x1 - tile.x0) * 0.5f, 1.0f, 0.0f,
                                      gl_objects.shift_effective, k);
            bound = true;
            const GlDrawTarget t = {tile.framebuffer, (tile.x1 - tile.x0) * k, 512 * k, k, (left - tile.x0) * k,
                                    top * k,          (right - left) * k,      (bottom - top + 1) * k, false};
            draw_into(t, e, v);
        }
    }
}

// An entry for the current target (or, without one, for the tiles alone)
// with the batch's state and draw area.
WideQueueEntry entry_for(u8 kind, i32 count, const Transform& t, bool side) {
    const GlWideState& w = gl_wide;
    const GlDrawState& d = gl_draw;
    WideQueueEntry e{};
    e.kind = kind;
    e.check_mask = (u8)(d.check_mask != 0);
    e.set_mask = (u8)(d.set_mask != 0);
    e.area[0] = d.area_left, e.area[1] = d.area_top, e.area[2] = d.area_right, e.area[3] = d.area_bottom;
    e.count = count;
    // The zeroed entry would have scale 0; 1 with centre 0 is the identity.
    e.x_scale = 1.0f;
    // A tile-only entry keeps framebuffer 0, by which gl_flush_wide_queue() knows to skip it for
    // the side surfaces.
    if (!side) return e;
    e.framebuffer = (i32)w.target;
    // With X 54, origin 0 and key 320 the offset is -266, so VRAM x 320 lands on surface column
    // 54, the first of the centre. Target, offset and scissor are frozen here, so a later change
    // of target or window does not affect queued entries.
    e.x_offset = w.extra + w.origin - w.target_key;
    e.x_scale = t.scale;
    e.x_centre = t.centre;
    const i32 top = std::clamp(d.area_top, 0, 511), bottom = std::clamp(d.area_bottom, 0, 511);
    const bool window = gl_scale.hires_window_mode;
    // In the hires window mode the whole width is open; otherwise the window's insets are cut off
    // both sides. An inverted draw area gives a height of 0, not a negative one.
    e.scissor[0] = window ? 0 : w.left_inset;
    e.scissor[1] = top;
    e.scissor[2] = window ? w.width : std::max(w.width - w.left_inset - w.right_inset, 0);
    e.scissor[3] = std::max(bottom - top + 1, 0);
    return e;
}

// The window tiles take the batch: some tile meets the draw area's columns.
bool tiles_take() {
    if (!gl_window_has_tiles()) return false;
    const GlDrawState& d = gl_draw;
    if (d.area_right < d.area_left || d.area_bottom < d.area_top) return false;
    for (i32 i = 0; i < gl_window.count; ++i)
        if (gl_window.tiles[i].x0 <= d.area_right && d.area_left < gl_window.tiles[i].x1) return true;
    return false;
}

// The vertices are copied, so the caller may reuse its buffer at once.
void enqueue(const WideQueueEntry& e, const float* v, i32 stride) {
    WideQueueEntry q = e;
    q.offset = s_pool.size();
    s_pool.insert(s_pool.end(), v, v + (size_t)e.count * (size_t)stride);
    s_entries.push_back(q);
}

// Decides where a batch goes: dropped, queued for the tiles alone, queued for side surface and
// tiles, or drawn at once.
void replicate(WideQueueEntry e, const float* v, i32 stride, bool line, i32 cls, bool side) {
    GlWideState& w = gl_wide;
    if (side) {
        const Bounds b = bounds_of(v, e.count, stride);
        // A textured world batch inside the centre is skipped, as present_compose_wide_surface()
        // overwrites those columns with VRAM. The upper bound is strict after rounding up: for key
        // 0 and view 320, x 10 to 319 is skipped, but 10 to 319.2 rounds to 320 and is still
        // drawn.
        if (e.kind == WIDE_ENTRY_TEXTURED && cls == 0 && gl_wide_centre_is_vram() && 2 * w.extra < w.width) {
            const float lo = std::floor(b.x0), hi = std::ceil(b.x1);
            side = !(lo >= (float)w.target_key && hi < (float)(w.target_key + w.width - 2 * w.extra));
        }
        // Without the mask check the batch may leave the stencil out of step with the alpha, so
        // its widened bounds, padded by a few pixels, are marked. The mark can precede the drawing
        // when the batch is queued, so the queue must be replayed before a rebuild.
        if (side && !e.check_mask) {
            const i32 off = e.x_offset;
            const float tx0 = transformed(b.x0, {e.x_scale, e.x_centre});
            const float tx1 = transformed(b.x1, {e.x_scale, e.x_centre});
            gl_wide_mark_stencil_rect(w.target_slot, std::max(off + (i32)std::floor(std::min(tx0, tx1)) - 2, 0),
                                      std::max((i32)std::floor(b.y0) - 2, 0),
                                      std::min(off + (i32)std::ceil(std::max(tx0, tx1)) + 3, w.width),
                                      std::min((i32)std::ceil(b.y1) + 3, 512));
        }
    }
    // Nothing for the side surface: only the tiles can still want the batch, with the plain VRAM
    // mapping.
    if (!side) {
        if (!tiles_take()) return;
        e.framebuffer = 0;
        e.x_offset = 0, e.x_scale = 1.0f, e.x_centre = 0.0f;
        enqueue(e, v, stride);
        return;
    }
    // With tiles even lines are queued, and even with queueing switched off, because tiles are
    // drawn only by the replay.
    if (gl_window_has_tiles() || (gl_wide_queue_enabled() && !line)) {
        enqueue(e, v, stride);
        return;
    }
    // Drawn at once: what is queued went first.
    gl_flush_wide_queue();
    draw_entry(e, v);
    restore_uniforms();
}
}  // namespace

bool gl_wide_queue_enabled() {
    if (s_queue_switch < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_QUEUE");
        s_queue_switch = !(v && v[0] == '0');
    }
    return s_queue_switch != 0;
}

void gl_wide_forget_switches() { s_queue_switch = -1; gl_wide_forget_stencil_switch(); }

// A flat colour backdrop is class 1 before any other test. The render thread uses the class
// recorded with the draw, 0 when none is valid, instead of asking the widescreen engine.
i32 gl_wide_class(bool colour) {
    if (gl_wide.width <= 0) return 0;
    if (colour && flat_backdrop()) return 1;
    if (gl_ring_is_render_thread()) {
        const GlRenderThreadDrawState& r = gl_rt_draw_state();
        return r.draw_tag_valid ? r.draw_tag_class : 0;
    }
    return ws_classify_primitive();
}

void gl_wide_replicate_color(const void* key_in, const void* vertices, i32 count, bool line) {
    const GlWideState& w = gl_wide;
    // While a full-width rectangle is flushed its side copy is left out, since
    // gl_wide_draw_full_width_rect() draws that; the tiles still take the batch.
    const bool side = w.target && !w.full_width_drawing && w.target_slot >= 0;
    if (count <= 0 || (!side && !gl_window_has_tiles())) return;
    const GlColorKey& key = *(const GlColorKey*)key_in;
    WideQueueEntry e = entry_for(WIDE_ENTRY_COLOR, count, side ? transform_of(key.wide_class) : Transform{1, 0}, side);
    e.color = key;
    e.blend = (u8)key.blend;
    replicate(e, (const float*)vertices, COLOR_FLOATS, line, key.wide_class, side);
}

void gl_wide_replicate_textured(const void* key_in, const void* vertices, i32 count) {
    const GlWideState& w = gl_wide;
    const bool side = w.target && !w.full_width_drawing && w.target_slot >= 0;
    if (count <= 0 || (!side && !gl_window_has_tiles())) return;
    const GlTexturedKey& key = *(const GlTexturedKey*)key_in;
    WideQueueEntry e =
        entry_for(WIDE_ENTRY_TEXTURED, count, side ? transform_of(key.wide_class) : Transform{1, 0}, side);
    e.textured = key;
    e.blend = (u8)key.semi;
    replicate(e, (const float*)vertices, TEXTURED_FLOATS, false, key.wide_class, side);
}

// Replays in queue order, the tiles first and then the side surfaces. Anything that clears, reads
// or rebuilds a side surface has to call this beforehand, or waiting batches would land on top of
// the result.
void gl_flush_wide_queue() {
    if (s_entries.empty()) return;
    replay_into_tiles();
    for (const WideQueueEntry& e : s_entries)
        if (e.framebuffer) draw_entry(e, s_pool.data() + e.offset);
    restore_uniforms();
    s_entries.clear();
    s_pool.clear();
}

i32 gl_wide_queue_entries() { return (i32)s_entries.size(); }

// Drops waiting entries without drawing them.
void gl_wide_queue_reset() {
    s_entries.clear();
    s_pool.clear();
}

void gl_wide_set_draw_stub(GlWideDrawStub stub) { s_stub = stub; }

void gl_wide_stencil_before_flush() {
    const GlWideState& w = gl_wide;
    if (!w.target || w.target_slot < 0 || !gl_draw.check_mask || gl_scale.effective_scale <= 1 ||
        gl_wide_stencil_full())
        return;
    const GlWideSlot& s = w.slots[w.target_slot];
    if (s.stencil_x1 <= s.stencil_x0 || s.stencil_y1 <= s.stencil_y0) return;
    // Here the centre is refreshed from VRAM, so the rectangle stays pending for
    // gl_wide_rebuild_mask_stencil().
    if (gl_wide_centre_is_vram()) return;
    // The rebuild derives the stencil from the surface's pixels, so queued batches must be in it
    // first.
    gl_flush_wide_queue();
    gl_wide_flush_stencil_rect(w.target_slot, false);
}

// With key 320 and view 320, x 300 and w 340 passes (640 - 320 = 320), while x 321 fails for
// leaving the first column open.
bool gl_wide_full_width_rect(i32 x, i32 w) {
    const GlWideState& s = gl_wide;
    const i32 view = s.width - 2 * s.extra;
    return s.target && s.target_slot >= 0 && view > 0 && x <= s.target_key && x + w - s.target_key >= view;
}

// Bypasses the queue, so earlier batches are replayed first to keep the order. The corners are
// already surface coordinates, hence offset 0 and scale 1, and the scissor spans all W columns
// whatever the window's insets.
void gl_wide_draw_full_width_rect(i32 y, i32 h, u16 color, i32 blend) {
    GlWideState& s = gl_wide;
    if (!s.target || s.target_slot < 0) return;
    gl_wide_stencil_before_flush();
    gl_flush_wide_queue();
    const GlDrawState& d = gl_draw;
    if (!d.check_mask) gl_wide_mark_stencil_rect(s.target_slot, 0, y, s.width, y + h);
    // A 5-bit channel of 31 becomes 1.0, or 248/255 with accurate blending, the same basis as
    // clear_rows().
    const float k = gl_accurate_blending() ? 8.0f / 255.0f : 1.0f / 31.0f;
    const float code = d.set_mask ? 1.0f : 0.0f;
    auto corner = [&](float cx, float cy) {
        return ColorVertex{cx,   cy, (float)(color & 31) * k, (float)((color >> 5) & 31) * k,
                           (float)((color >> 10) & 31) * k, code, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
                           {-1.0f, 0.0f, 0.0f}};
    };
    const float x0 = 0.0f, x1 = (float)s.width, y0 = (float)y, y1 = (float)(y + h);
    // Two triangles that share the diagonal from top right to bottom left.
    const ColorVertex v[6] = {corner(x0, y0), corner(x1, y0), corner(x0, y1),
                              corner(x1, y0), corner(x0, y1), corner(x1, y1)};
    WideQueueEntry e{};
    e.kind = WIDE_ENTRY_COLOR;
    e.color = GlColorKey{blend, d.set_mask, 1, 0, 0, false};
    e.check_mask = (u8)(d.check_mask != 0);
    e.count = 6;
    e.framebuffer = (i32)s.target;
    e.x_offset = 0;
    e.x_scale = 1.0f;
    const i32 top = std::clamp(d.area_top, 0, 511), bottom = std::clamp(d.area_bottom, 0, 511);
    e.scissor[0] = 0, e.scissor[1] = top, e.scissor[2] = s.width, e.scissor[3] = std::max(bottom - top + 1, 0);
    draw_entry(e, (const float*)v);
    restore_uniforms();
}
