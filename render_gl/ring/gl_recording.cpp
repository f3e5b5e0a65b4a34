// The recording table, slot by slot: the enqueue family writes its record
// (falling back to the direct call when not recording); the slots that
// return VRAM or need GL on the caller sync first and then run directly.
#include "render_gl/ring/gl_recording.h"

#include <atomic>
#include <cstring>

#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/hd/gl_hd_mode.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/ring/gl_wide_mirror.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace {
// The emulation thread's own view of scale and wide-surface state. While recording, rt_get_scale,
// draw_tags and rt_begin_wide_target answer from it, so they need not park the render thread.
GlRecordingMirrors s_mirror = {1, 0, 0, 0, {-1, -1, -1, -1}};
// The widescreen state last sent with its record; -1 before the first.
i32 s_recorded_ws[3] = {-1, -1, -1};
// Null means gl_ring_direct_table falls back to gl_direct_backend().
const RendererBackend* s_direct_override = nullptr;
// Runs while a primitive is being recorded, so the class in its tags is the one that holds at that
// moment, not when the record is executed later.
i32 (*s_classify)(void) = ws_classify_primitive;
// Fed by the emulation thread directly and by the executor from records.
std::atomic<u64> s_wide_triangle_recoveries{0};

// Looked up anew on each call, so a table set with gl_ring_set_direct_table takes effect from the
// next call.
const RendererBackend* direct() { return gl_ring_direct_table(); }

// One payload word per argument.
u32 word(i32 v) { return (u32)v; }
u32 word(u32 v) { return v; }
u32 word(u16 v) { return v; }
u32 word(u8 v) { return v; }
u32 word(bool v) { return v ? 1u : 0u; }
// Carries the float's bit pattern rather than its rounded value: 1.0f travels as 0x3F800000, and
// the reader must copy the bits back the same way.
u32 word(f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// Writes one record of the given words; the operation is lost when the
// ring refuses it.
template <class... Words>
void record(s16 opcode, s16 sub, Words... words) {
    // Four bytes per argument whatever its type: a flat triangle with six coordinates and a colour
    // reserves 28 bytes. The fold below runs left to right, so the payload keeps the argument
    // order, which the executor has to match.
    u32* p = static_cast<u32*>(gl_ring_reserve(opcode, sub, (u32)(sizeof...(Words) * 4)));
    if (!p) return;
    ((*p++ = word(words)), ...);
    gl_ring_commit();
}

// The draw tags of a primitive recorded now: valid only with a native-wide
// surface configured.
s16 draw_tags() { return s_mirror.wide_width > 0 ? gl_draw_tags(s_classify()) : 0; }

// In render-thread mode the whole sync (the VRAM copies change places);
// a ring run without the mode (tests) only parks the render thread.
void full_sync(const char* reason) {
    // Without the mode, a call already on the render thread does nothing, since that thread must
    // not ask for itself to be parked.
    if (gl_is_render_thread_mode()) gl_full_sync_internal(reason);
    else if (!gl_ring_is_render_thread()) gl_ring_sync(reason);
}

// True only while the ring runs, the caller is not the render thread and no sync is held. During a
// held sync the caller may use the direct table itself, so nothing is queued then.
bool recording_off_thread() {
    return gl_ring_is_active() && !gl_ring_is_render_thread() && !gl_ring_is_sync_held();
}

void rt_init(u16* vram) {
    // The sync comes first because the lines below replace the VRAM pointer and run the direct
    // init on the calling thread.
    full_sync("init");
    if (gl_is_render_thread_mode()) gl_rt_set_emulator_vram(vram);
    gl_set_hd_upload_active(false);
    direct()->init(vram);
    // A deferred HD-texture mode is switched on last, once the direct init has run and the upload
    // flag is clear.
    if (gl_hd_mode_deferred()) set_hd_texture_mode(1);
}

void rt_set_scale(u32 scale) {
    full_sync("set_scale");
    direct()->set_scale(scale);
}

// Called off the render thread while recording, this reads the mirror and costs no sync; in the
// other cases the direct table is asked.
u32 rt_get_scale() { return recording_off_thread() ? (u32)s_mirror.scale : direct()->get_scale(); }

// The caller needs the returned value at once, so this cannot be a record.
u32 rt_texture_filter(u32 mode) {
    full_sync("texture_filter");
    return direct()->texture_filter(mode);
}

void rt_set_semi_transparency(bool enabled, u32 mode) {
    // gl_should_enqueue is more than a test: it may sync for a 24-bit frame or write a widescreen
    // record first. Call it once per operation, before anything is reserved, as each slot here
    // does.
    if (!gl_should_enqueue()) return direct()->set_semi_transparency(enabled, mode);
    record(GL_OP_SEMI_TRANSPARENCY, 0, enabled, mode);
}

void rt_set_mask_bits(bool set_mask, bool check_mask) {
    if (!gl_should_enqueue()) return direct()->set_mask_bits(set_mask, check_mask);
    record(GL_OP_MASK_BITS, 0, set_mask, check_mask);
}

void rt_set_texture_window(u32 value) {
    if (!gl_should_enqueue()) return direct()->set_texture_window(value);
    record(GL_OP_TEXTURE_WINDOW, 0, value);
}

void rt_set_texture_color(u8 r, u8 g, u8 b, bool raw) {
    if (!gl_should_enqueue()) return direct()->set_texture_color(r, g, b, raw);
    record(GL_OP_TEXTURE_COLOR, 0, r, g, b, raw);
}

void rt_set_precise_vertices(bool valid, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    if (!gl_should_enqueue()) {
        // The null check belongs to the direct path only; the recorded path writes its record
        // without looking at the table.
        if (direct()->set_precise_vertices) direct()->set_precise_vertices(valid, x0, y0, x1, y1, x2, y2);
        return;
    }
    record(GL_OP_PRECISE_VERTICES, 0, valid, x0, y0, x1, y1, x2, y2);
}

// The answer is the direct slot's rule: usable weights when all are positive.
i32 rt_set_perspective_w(bool valid, f32 w0, f32 w1, f32 w2) {
    if (!gl_should_enqueue())
        return direct()->set_perspective_w ? direct()->set_perspective_w(valid, w0, w1, w2) : 0;
    record(GL_OP_PERSPECTIVE_W, 0, valid, w0, w1, w2);
    // Worked out from the arguments, so the caller gets its answer before the record has run.
    // Weights 1.0, 0.5 and 0.0 give 0, as does a NaN, because every comparison must hold.
    return valid && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
}

void rt_set_dither(bool on) {
    if (!gl_should_enqueue()) {
        if (direct()->set_dither) direct()->set_dither(on);
        return;
    }
    record(GL_OP_DITHER, 0, on);
}

void rt_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    if (!gl_should_enqueue()) return direct()->fill_rect(x, y, w, h, color);
    record(GL_OP_FILL_RECT, 0, x, y, w, h, color);
}

void rt_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    if (!gl_should_enqueue()) return direct()->copy_rect(sx, sy, dx, dy, w, h);
    record(GL_OP_COPY_RECT, 0, sx, sy, dx, dy, w, h);
}

void rt_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 color) {
    if (!gl_should_enqueue()) return direct()->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
    // draw_tags runs after gl_should_enqueue, so a changed widescreen state is already in the ring
    // ahead of the primitive that depends on it.
    record(GL_OP_FLAT_TRIANGLE, draw_tags(), x0, y0, x1, y1, x2, y2, color);
}

void rt_draw_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2, i32 y2, u16 c2) {
    if (!gl_should_enqueue()) return direct()->draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    record(GL_OP_SHADED_TRIANGLE, draw_tags(), x0, y0, c0, x1, y1, c1, x2, y2, c2);
}

void rt_draw_textured_triangle(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1, i32 x2, i32 y2,
                               u32 u2, u32 v2, u32 clut_x, u32 clut_y, u32 texpage) {
    if (!gl_should_enqueue())
        return direct()->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                                texpage);
    // The CLUT position and texture page are cut to 16 bits but still fill a word each: 12 vertex
    // words and these 3 make a 60-byte payload.
    record(GL_OP_TEXTURED_TRIANGLE, draw_tags(), x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, (u16)clut_x,
           (u16)clut_y, (u16)texpage);
}

void rt_draw_textured_shaded_triangle(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1, u32 u1, u32 v1,
                                      u32 c1, i32 x2, i32 y2, u32 u2, u32 v2, u32 c2, u32 clut_x, u32 clut_y,
                                      u32 texpage, bool raw) {
    if (!gl_should_enqueue())
        return direct()->draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                                       clut_x, clut_y, texpage, raw);
    // Only the low 24 bits of each vertex colour are kept, so 0x2C808080 is recorded as 0x808080.
    // The payload is 19 words, 76 bytes.
    record(GL_OP_TEXTURED_SHADED_TRIANGLE, draw_tags(), x0, y0, u0, v0, c0 & 0xFFFFFFu, x1, y1, u1, v1,
           c1 & 0xFFFFFFu, x2, y2, u2, v2, c2 & 0xFFFFFFu, (u16)clut_x, (u16)clut_y, (u16)texpage, raw);
}

void rt_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    if (!gl_should_enqueue()) return direct()->draw_flat_rect(x, y, w, h, color);
    record(GL_OP_FLAT_RECT, draw_tags(), x, y, w, h, color);
}

void rt_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 clut_x, u32 clut_y, u32 texpage) {
    if (!gl_should_enqueue()) return direct()->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    record(GL_OP_TEXTURED_RECT, draw_tags(), x, y, w, h, u, v, (u16)clut_x, (u16)clut_y, (u16)texpage);
}

void rt_draw_scaled_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 clut_x,
                                  u32 clut_y, u32 texpage) {
    if (!gl_should_enqueue())
        return direct()->draw_scaled_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    record(GL_OP_SCALED_TEXTURED_RECT, draw_tags(), x, y, w, h, u0, v0, u1, v1, (u16)clut_x, (u16)clut_y,
           (u16)texpage);
}

void rt_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 color) {
    if (!gl_should_enqueue()) return direct()->draw_flat_line(x0, y0, x1, y1, color);
    record(GL_OP_FLAT_LINE, draw_tags(), x0, y0, x1, y1, color);
}

void rt_draw_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1) {
    if (!gl_should_enqueue()) return direct()->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    record(GL_OP_SHADED_LINE, draw_tags(), x0, y0, c0, x1, y1, c1);
}

i32 rt_render_display_hires(void* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
    // The image must include the drawing recorded so far, and `out` is filled before this returns,
    // so the ring has to be caught up first.
    full_sync("render_display_hires");
    return direct()->render_display_hires(out, stride, x, y, w, h);
}

// The emulator's VRAM takes the pixel at once as well: a sync that makes it
// current again (without copying the render copy back) must find it there.
void rt_poke(i32 x, i32 y, u16 pixel) {
    if (!gl_should_enqueue()) return direct()->poke(x, y, pixel);
    // Coordinates wrap to the 1024 by 512 VRAM: x = 1025, y = 514 lands in column 1 of row 2,
    // index 2049. The record below keeps the unwrapped values. With no emulator VRAM set, only the
    // record is written.
    if (u16* v = gl_rt_emulator_vram()) v[(size_t)(y & 511) * 1024 + (x & 1023)] = pixel;
    record(GL_OP_POKE, 0, x, y, pixel);
}

u16 rt_vram_read(i32 x, i32 y) {
    full_sync("vram_read");
    return direct()->vram_read(x, y);
}

// Must not be lost: when the ring refuses the record it runs directly.
void rt_oversize_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    if (!gl_should_enqueue()) return direct()->oversize_upload(x, y, w, h, pixels);
    // A zero or negative side counts as no pixels, leaving a payload of just the four header
    // words. Widening before the multiplication keeps large sides from overflowing 32 bits.
    const u64 count = w > 0 && h > 0 ? (u64)w * (u64)h : 0;
    // The byte size must fit the 32-bit length of a reservation: 640 by 480 needs 16 + 614400 =
    // 614416 bytes. A larger upload is treated like a refused one.
    u32* p = count * 2 + 16 <= 0xFFFFFFFFu
                 ? static_cast<u32*>(gl_ring_reserve(GL_OP_OVERSIZE_UPLOAD, 0, (u32)(16 + count * 2)))
                 : nullptr;
    if (!p) {
        // Syncing before the direct call keeps the upload behind the operations recorded earlier.
        full_sync("oversize_upload");
        return direct()->oversize_upload(x, y, w, h, pixels);
    }
    p[0] = word(x), p[1] = word(y), p[2] = word(w), p[3] = word(h);
    // The pixels are copied into the ring, so the caller may reuse its buffer on return. With no
    // pixels the source is not read.
    if (count) std::memcpy(p + 4, pixels, count * 2);
    gl_ring_commit();
}

void rt_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
    full_sync("vram_transfer_out");
    direct()->vram_transfer_out(x, y, w, h, out);
}

void rt_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
    if (!gl_should_enqueue()) return direct()->set_draw_area(left, top, right, bottom);
    record(GL_OP_DRAW_AREA, 0, left, top, right, bottom);
}

void rt_set_draw_offset(i32 x, i32 y) {
    if (!gl_should_enqueue()) return direct()->set_draw_offset(x, y);
    record(GL_OP_DRAW_OFFSET, 0, x, y);
}

void rt_set_vertex_depths(bool valid, f32 z0, f32 z1, f32 z2) {
    if (!gl_should_enqueue()) {
        if (direct()->set_vertex_depths) direct()->set_vertex_depths(valid, z0, z1, z2);
        return;
    }
    record(GL_OP_VERTEX_DEPTHS, 0, valid, z0, z1, z2);
}

// Optional slots (precise data, dither, depths, the native-wide ones) may
// be null in a direct table: then they do nothing, as through the thunks.
// The wide mirrors move only while the pipeline is up, as the surfaces do.

void rt_configure_wide_surface(u32 width, u32 extra) {
    if (!gl_should_enqueue()) {
        if (direct()->configure_wide_surface) direct()->configure_wide_surface(width, extra);
        return;
    }
    // The mirror changes now, not when the record runs, because the next primitives recorded read
    // wide_width for their tags and for the widescreen check.
    if (gl_pipeline_ready()) gl_mirror_configure_wide(&s_mirror, (i32)width, (i32)extra);
    record(GL_OP_CONFIGURE_WIDE_SURFACE, 0, width, extra);
}

void rt_set_wide_window(bool on, i32 x_offset, i32 left_clip, i32 right_clip) {
    if (!gl_should_enqueue()) {
        if (direct()->set_wide_window) direct()->set_wide_window(on, x_offset, left_clip, right_clip);
        return;
    }
    record(GL_OP_WIDE_WINDOW, 0, on, x_offset, left_clip, right_clip);
}

i32 rt_begin_wide_target(u32 key) {
    if (!gl_should_enqueue()) return direct()->begin_wide_target ? direct()->begin_wide_target(key) : 0;
    // The mirror decides here whether the target becomes active, so the result is known without
    // waiting for the render thread. While the pipeline is down the mirror stays as it was and its
    // earlier answer is returned.
    if (gl_pipeline_ready()) gl_mirror_begin_wide(&s_mirror, (i32)key, gl_scale.gpu_max_dim);
    record(GL_OP_BEGIN_WIDE_TARGET, 0, key);
    return s_mirror.wide_target_active;
}

void rt_end_wide_target() {
    if (!gl_should_enqueue()) {
        if (direct()->end_wide_target) direct()->end_wide_target();
        return;
    }
    if (gl_pipeline_ready()) s_mirror.wide_target_active = 0;
    // The single zero word gives the record a 4-byte payload; without it the reservation would ask
    // for 0 bytes.
    record(GL_OP_END_WIDE_TARGET, 0, (i32)0);
}

void rt_fill_wide_rows(i32 x, i32 y, i32 h, u16 color) {
    if (!gl_should_enqueue()) {
        if (direct()->fill_wide_rows) direct()->fill_wide_rows(x, y, h, color);
        return;
    }
    // Here `x` serves as the surface key, so a fill can claim a key in the mirror just as
    // beginning a target does.
    if (gl_pipeline_ready()) gl_mirror_claim_key(&s_mirror, x, gl_scale.gpu_max_dim);
    record(GL_OP_FILL_WIDE_ROWS, 0, x, y, h, color);
}

void rt_fill_wide_columns(i32 x, i32 y, i32 h, u16 color, u32 sides) {
    if (!gl_should_enqueue()) {
        if (direct()->fill_wide_columns) direct()->fill_wide_columns(x, y, h, color, sides);
        return;
    }
    // With no extra columns configured the mirror claims no key, though the record is still
    // written.
    if (gl_pipeline_ready() && s_mirror.wide_extra_columns > 0) gl_mirror_claim_key(&s_mirror, x, gl_scale.gpu_max_dim);
    record(GL_OP_FILL_WIDE_COLUMNS, 0, x, y, h, color, sides);
}

i32 rt_render_wide_display(u32* out, i32 stride, i32 key, i32 y, i32 rows) {
    full_sync("render_wide_display");
    return direct()->render_wide_display(out, stride, key, y, rows);
}

// The texture packs' VRAM events travel with the drawing, so that the
// render thread tells them in order with what it draws.
void rt_vram_write_notify(i32 kind, i32 x, i32 y, i32 w, i32 h, i32 sx, i32 sy) {
    // The direct path calls gl_vram_write_notify itself rather than the direct table, so an
    // override table does not receive these events.
    if (!gl_should_enqueue()) return gl_vram_write_notify(kind, x, y, w, h, sx, sy);
    record(GL_OP_VRAM_WRITE_NOTIFY, 0, kind, x, y, w, h, sx, sy);
}

// Not recorded: the flag decides, on the emulation thread, whether the
// HD-texture mode may switch on and whether the frame's sync may end. An
// upload in the mode runs with the render thread parked until it ends.
void rt_hd_upload(bool begin) {
    // The flag is set before the tests below, so the deferred mode switch runs with the upload
    // already marked as ended.
    gl_set_hd_upload_active(begin);
    if (!begin && gl_hd_mode_deferred()) {
        set_hd_texture_mode(1);
        return;
    }
    // Only the start of an upload syncs, and only if no sync is held yet, so a begin inside a held
    // sync does not ask for another.
    if (begin && gl_hd_texture_mode() && gl_is_render_thread_mode() && !gl_ring_is_render_thread() &&
        !gl_ring_is_sync_held())
        gl_full_sync_internal("hd_upload");
}

RendererBackend make_recording() {
    // Copying the whole table first means a slot not assigned below keeps its direct function. The
    // copy is of gl_direct_backend(), so an override table does not affect those slots.
    RendererBackend t = *gl_direct_backend();   // slots 4, 23, 30, 39 as the direct table's
    t.name = "opengl";
    t.init = rt_init;
    t.set_scale = rt_set_scale;
    t.get_scale = rt_get_scale;
    t.texture_filter = rt_texture_filter;
    t.set_semi_transparency = rt_set_semi_transparency;
    t.set_mask_bits = rt_set_mask_bits;
    t.set_texture_window = rt_set_texture_window;
    t.set_texture_color = rt_set_texture_color;
    t.set_precise_vertices = rt_set_precise_vertices;
    t.set_perspective_w = rt_set_perspective_w;
    t.set_dither = rt_set_dither;
    t.fill_rect = rt_fill_rect;
    t.copy_rect = rt_copy_rect;
    t.draw_flat_triangle = rt_draw_flat_triangle;
    t.draw_shaded_triangle = rt_draw_shaded_triangle;
    t.draw_textured_triangle = rt_draw_textured_triangle;
    t.draw_textured_shaded_triangle = rt_draw_textured_shaded_triangle;
    t.draw_flat_rect = rt_draw_flat_rect;
    t.draw_textured_rect = rt_draw_textured_rect;
    t.draw_scaled_textured_rect = rt_draw_scaled_textured_rect;
    t.draw_flat_line = rt_draw_flat_line;
    t.draw_shaded_line = rt_draw_shaded_line;
    t.render_display_hires = rt_render_display_hires;
    t.poke = rt_poke;
    t.vram_read = rt_vram_read;
    t.oversize_upload = rt_oversize_upload;
    t.vram_transfer_out = rt_vram_transfer_out;
    t.set_draw_area = rt_set_draw_area;
    t.set_draw_offset = rt_set_draw_offset;
    t.configure_wide_surface = rt_configure_wide_surface;
    t.set_wide_window = rt_set_wide_window;
    t.begin_wide_target = rt_begin_wide_target;
    t.end_wide_target = rt_end_wide_target;
    t.fill_wide_rows = rt_fill_wide_rows;
    t.fill_wide_columns = rt_fill_wide_columns;
    t.render_wide_display = rt_render_wide_display;
    t.set_vertex_depths = rt_set_vertex_depths;
    t.vram_write_notify = rt_vram_write_notify;
    t.hd_upload = rt_hd_upload;
    return t;
}
}  // namespace

const RendererBackend* gl_recording_backend() {
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // pointer.
    static const RendererBackend table = make_recording();
    return &table;
}

// Replaces the whole mirror at once; the values should describe the state the direct table will
// have when the next record runs.
void gl_recording_set_mirrors(const GlRecordingMirrors& mirrors) { s_mirror = mirrors; }
GlRecordingMirrors gl_recording_mirrors() { return s_mirror; }

// Answers 1 when the caller should write a record and 0 when it must make the direct call itself.
// The order matters: the thread and sync test comes first, so nothing below it syncs or records
// from the render thread.
i32 gl_should_enqueue() {
    if (!recording_off_thread()) return 0;
    // A ring run without the mode (tests of the ring and the table alone)
    // only records.
    if (!gl_is_render_thread_mode()) return 1;
    // 24-bit frames run entirely on the emulation thread.
    if (gpu_is_display_24bit()) {
        // The sync lets earlier records finish before the caller, told 0, draws directly.
        gl_full_sync_internal("depth24");
        return 0;
    }
    // Without a wide surface the primitives carry no tags, and no widescreen state is sent either.
    if (s_mirror.wide_width > 0) {
        const i32 now[3] = {ws_is_nw_flat_backdrop() ? 1 : 0, ws_get_split_render_width(), 0};
        // Sent only on a change. The remembered values start at -1 while the first entry is 0 or
        // 1, so the first check after a start or a forget always sends.
        if (now[0] != s_recorded_ws[0] || now[1] != s_recorded_ws[1] || now[2] != s_recorded_ws[2]) {
            for (int i = 0; i < 3; ++i) s_recorded_ws[i] = now[i];
            // Written with record() directly, not through a slot, so it does not come back into
            // this function. It lands ahead of the record the caller is about to write.
            record(GL_OP_WIDESCREEN_STATE, 0, now[0], now[1], now[2]);
        }
    }
    return 1;
}

// Makes the next gl_should_enqueue with a wide surface send the state again even if it has not
// changed.
void gl_recording_forget_ws_state() { s_recorded_ws[0] = s_recorded_ws[1] = s_recorded_ws[2] = -1; }

// Null goes back to the built-in direct table. The pointer is kept, not the contents, so the table
// must outlive its use here.
void gl_ring_set_direct_table(const RendererBackend* table) { s_direct_override = table; }
const RendererBackend* gl_ring_direct_table() { return s_direct_override ? s_direct_override : gl_direct_backend(); }

// Answers 1 when the primitive is in the ring and 0 when it is not, in which case the caller still
// has to handle it.
i32 gl_record_projected_oversize(const double* record, u32 page, u32 clut_x, u32 clut_y, i32 semi_mode, i32 raw,
                                 i32 perspective) {
    if (!gl_should_enqueue()) return 0;
    // `record` must point to 24 doubles, 192 bytes. With the six tail words the payload is 216
    // bytes, and the tail starts at offset 192.
    constexpr u32 block = 24 * sizeof(double);
    u8* p = static_cast<u8*>(gl_ring_reserve(GL_OP_PROJECTED_OVERSIZE, draw_tags(), block + 24));
    if (!p) {
        // After a refusal the ring is caught up first, so whatever the caller then does directly
        // follows the earlier records.
        full_sync("projected_oversize");
        return 0;
    }
    std::memcpy(p, record, block);
    const u32 tail[6] = {(u16)page, (u16)clut_x, (u16)clut_y, word(semi_mode), word(raw), word(perspective)};
    std::memcpy(p + block, tail, sizeof tail);
    gl_ring_commit();
    return 1;
}

void gl_rt_note_wide_triangle_recovery(i32 count) {
    if (gl_should_enqueue()) return record(GL_OP_WIDE_TRIANGLE_NOTE, 0, count);
    // Counts events, not the size of `count`: a count of 3 adds one, and 0 adds nothing. Relaxed
    // order is enough because no other data is published through this counter.
    if (count != 0) s_wide_triangle_recoveries.fetch_add(1, std::memory_order_relaxed);
}

u64 gl_wide_triangle_recoveries() { return s_wide_triangle_recoveries.load(std::memory_order_relaxed); }

// Counts without asking gl_should_enqueue, so handling a recorded note cannot write another note.
void gl_recording_count_wide_triangle(i32 count) {
    if (count != 0) s_wide_triangle_recoveries.fetch_add(1, std::memory_order_relaxed);
}

// Null restores ws_classify_primitive, so s_classify is never null when draw_tags calls it.
void gl_recording_set_classifier(i32 (*classify)(void)) { s_classify = classify ? classify : ws_classify_primitive; }
