/*
 * Tracks where the CPU copy of VRAM, the scaled surface and the 1x raw texture differ, and brings
 * them together on demand. CPU writes wait in a small queue for upload; GPU drawing widens a stale
 * rectangle for the raw texture and, unless the CPU copy is the authority, a readback rectangle. A
 * readback goes from surface to raw texture to CPU copy, so the stale part is refreshed first. A
 * separate bitmap of 16-pixel tiles records changes, and gl_make_coherent handles the switches
 * into and out of 24-bit display.
 */
#include "render_gl/vram/gl_coherence.h"

#include <algorithm>

#include "core/exc/savestate_port.h"
#include "gpu/commands/gpu.h"
#include "gpu/widescreen/display_info.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_frame.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/window/gl_window_tiles.h"
#include "platform/switches.h"

GlCoherence gl_coherence;

// Corners are inclusive. The result is a bounding box and can cover untouched pixels: 0..15 joined
// with 100..115 gives 0..115. A rectangle that is empty after clamping leaves r as it was.
void gl_vram_rect_include(VramRect* r, i32 x0, i32 y0, i32 x1, i32 y1) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    if (!r->valid) {
        *r = VramRect{x0, y0, x1, y1, 1};
        return;
    }
    r->x0 = std::min(r->x0, x0), r->y0 = std::min(r->y0, y0);
    r->x1 = std::max(r->x1, x1), r->y1 = std::max(r->y1, y1);
}

namespace {
// The tiles of an inclusive rectangle clamped to the VRAM: the column bits
// and the first and last tile row; false when the rectangle is empty.
struct TileSpan {
    // One bit for each 16-pixel column, so 64 bits span the 1024 pixels of a VRAM row.
    u64 columns;
    i32 row0, row1;
};
bool tile_span(i32 x0, i32 y0, i32 x1, i32 y1, TileSpan* out) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0) return false;
    // Columns 20 to 40 touch tiles 1 and 2: (1 << 3) - 1 is 7, and removing the bit below tile 1
    // leaves 6. Tile 63 has its own case because a 64-bit shift by 64 is undefined.
    const i32 c0 = x0 / 16, c1 = x1 / 16;
    *out = TileSpan{(c1 == 63 ? ~0ull : (1ull << (c1 + 1)) - 1) & ~((1ull << c0) - 1), y0 / 16, y1 / 16};
    return true;
}
}  // namespace

void gl_mark_tiles(i32 x0, i32 y0, i32 x1, i32 y1) {
    GlCoherence& c = gl_coherence;
    // Advances even for an empty rectangle, so a new number does not prove that a tile bit was
    // set.
    ++c.tiles_generation;
    TileSpan t;
    if (!tile_span(x0, y0, x1, y1, &t)) return;
    for (i32 r = t.row0; r <= t.row1; ++r) c.changed_tiles[r] |= t.columns;
}

// Clears whole tiles, also those the rectangle only partly covers, and leaves tiles_generation
// alone.
void gl_clear_tiles(i32 x0, i32 y0, i32 x1, i32 y1) {
    TileSpan t;
    if (!tile_span(x0, y0, x1, y1, &t)) return;
    for (i32 r = t.row0; r <= t.row1; ++r) gl_coherence.changed_tiles[r] &= ~t.columns;
}

// Answers by tile, so a change up to 15 pixels outside the rectangle can still give true.
bool gl_tiles_changed(i32 x0, i32 y0, i32 x1, i32 y1) {
    TileSpan t;
    if (!tile_span(x0, y0, x1, y1, &t)) return false;
    for (i32 r = t.row0; r <= t.row1; ++r)
        if (gl_coherence.changed_tiles[r] & t.columns) return true;
    return false;
}

void gl_mark_all_tiles() {
    for (u64& w : gl_coherence.changed_tiles) w = ~0ull;
    ++gl_coherence.tiles_generation;
}

// The upload buffer's name is carried over so that the GL object is not lost. The whole VRAM is
// queued after the struct is replaced, since the replacement would drop it, and the next upload
// then starts from the complete CPU copy.
void gl_coherence_reset() {
    const GLuint pbo = gl_coherence.upload_pbo;
    const bool dual = gl_coherence.dual_raster;   // chosen before the pipeline starts
    gl_coherence = GlCoherence{};
    gl_coherence.upload_pbo = pbo;
    gl_coherence.dual_raster = dual;
    gl_queue_cpu_write_rect(0, 0, 1023, 511);
    gl_mark_all_tiles();
}

// Without a context the buffer name is just forgotten; dual_raster survives because it is chosen
// before the pipeline starts.
void gl_coherence_release(bool with_context) {
    if (with_context && gl_coherence.upload_pbo) gl.DeleteBuffers(1, &gl_coherence.upload_pbo);
    const bool dual = gl_coherence.dual_raster;
    gl_coherence = GlCoherence{};
    gl_coherence.dual_raster = dual;
}

// True when the CPU copy already holds the right pixels, in which case GPU drawing schedules no
// readback and the software rasteriser draws as well.
bool gl_cpu_authoritative() {
    return gl_coherence.dual_raster || gl_coherence.display_24bit || gl_hd_texture_mode() != 0;
}

namespace {
// While set, drawing leaves no trace here: gl_note_gpu_drawn records nothing and gl_software_draws
// answers false.
bool s_synthetic = false;
}  // namespace

void gl_set_synthetic_drawing(bool on) { s_synthetic = on; }
bool gl_synthetic_drawing() { return s_synthetic; }

// Before the pipeline is ready the software rasteriser is the one that draws, whoever has the
// authority.
bool gl_software_draws() { return !s_synthetic && (!gl_pipeline_ready() || gl_cpu_authoritative()); }

void gl_note_gpu_drawn(i32 x0, i32 y0, i32 x1, i32 y1) {
    if (s_synthetic) return;
    GlCoherence& c = gl_coherence;
    gl_vram_rect_include(&c.raw_stale_rect, x0, y0, x1, y1);
    // With the CPU copy as authority a readback would replace its pixels with the GPU's, so just
    // the raw texture is marked stale.
    if (!gl_cpu_authoritative()) {
        gl_vram_rect_include(&c.readback_rect, x0, y0, x1, y1);
        c.gpu_newer = true;
    }
    gl_mark_tiles(x0, y0, x1, y1);
}

namespace {
// The 24-bit area is cleared on the GPU when the display returns to 15-bit:
// the uploads kept out of it never reached the GPU copy. The raw texture
// follows from the surface (the area is marked stale there).
void clear_24bit_region() {
    GlCoherence& c = gl_coherence;
    const VramRect r = c.region_24bit;
    const i32 s = gl_scale.surface_scale, w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    gl.Disable(GL_BLEND);
    gl.Disable(GL_STENCIL_TEST);
    gl.Enable(GL_SCISSOR_TEST);
    gl.StencilMask(0xFF);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.ClearStencil(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.Viewport(0, 0, 1024 * s, 512 * s);
    gl.Scissor(r.x0 * s, r.y0 * s, w * s, h * s);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_fill_hires_windows(r.x0, r.y0, w, h, 0.0f, 0.0f, 0.0f);
    gl_vram_rect_include(&c.raw_stale_rect, r.x0, r.y0, r.x1, r.y1);
    // gl_make_coherent has already set display_24bit to false, so these two conditions are what
    // remains of gl_cpu_authoritative.
    if (!c.dual_raster && !gl_hd_texture_mode()) {
        gl_vram_rect_include(&c.readback_rect, r.x0, r.y0, r.x1, r.y1);
        c.gpu_newer = true;
    }
    gl_mark_tiles(r.x0, r.y0, r.x1, r.y1);
    c.region_24bit.valid = 0;
}
}  // namespace

// Acts on a change of display depth by comparing the current depth with the remembered one; with
// no change it merely stores the same value again.
void gl_make_coherent() {
    if (!gl_pipeline_ready()) return;
    GlCoherence& c = gl_coherence;
    // The render thread never draws a 24-bit frame (those run on the
    // emulation thread), and the GPU emulation is not its to ask.
    const bool depth24 = !gl_ring_is_render_thread() && gpu_is_display_24bit();
    if (depth24 && !c.display_24bit) {
        // This must run before display_24bit is set: from then on gl_cpu_authoritative is true and
        // gl_read_back_vram would discard the pending area instead of reading it.
        gl_read_back_vram();
        c.queued = 0;
        c.region_24bit.valid = 0;
    } else if (!depth24 && c.display_24bit) {
        c.display_24bit = false;
        if (c.region_24bit.valid) {
            // Pending draws were issued before the switch back; flushed after the clear, they
            // would paint into the cleared area.
            gl_flush_batches();
            gl_flush_wide_queue();
            clear_24bit_region();
        }
        // Uploaded after the clear, so that CPU writes waiting in the queue are not wiped by it.
        gl_upload_cpu_writes();
        gpu_reset_24bit_extent();
        invalidate_present();
    }
    c.display_24bit = depth24;
}

void gl_read_back_vram() {
    GlCoherence& c = gl_coherence;
    // On the render thread this reads into the render copy (for the
    // primitives the software rasteriser draws there); the full sync hands
    // what it read to the emulation thread.
    if (!gl_pipeline_ready() || !c.gpu_newer) return;
    // The pending readback is cancelled here, not postponed: the flag and the rectangle are both
    // dropped.
    if (gl_cpu_authoritative() || netplay_is_active()) {
        c.gpu_newer = false;
        c.readback_rect.valid = 0;
        return;
    }
    u16* vram = gl_current_vram();
    // The order matters: batches and CPU writes reach the surface, then the raw texture is
    // refreshed from it. Reading the raw texture sooner would return pixels from before those
    // draws.
    gl_flush_batches();
    gl_upload_cpu_writes();
    gl_flush_cpu_dirty_rect();
    // Taken after the flushes, which can still widen the rectangle; if none is valid the whole
    // VRAM is read.
    const VramRect r = c.readback_rect.valid ? c.readback_rect : VramRect{0, 0, 1023, 511, 1};
    if (vram) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_raw_fbo);
        // A row length of 1024 makes each row land on its own VRAM row. A rectangle at 64, 2
        // starts 2 * 1024 + 64 = 2112 pixels into the copy.
        gl.PixelStorei(GL_PACK_ROW_LENGTH, 1024);
        gl.ReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                      vram + (size_t)r.y0 * 1024 + r.x0);
        gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    gl_rt_note_render_copy_write(r.x0, r.y0, r.x1, r.y1);
    c.gpu_newer = false;
    c.readback_rect.valid = 0;
}

// Keeps the queue short by folding the new rectangle into the first entry that holds it, lies
// inside it, or shares its full rows or columns and touches it. These merges add no pixel that
// neither rectangle had. Entries are not merged with one another afterwards.
void gl_queue_cpu_write_rect(i32 x0, i32 y0, i32 x1, i32 y1) {
    // Both corners clamped: a rectangle reaching past the VRAM would make the
    // upload read outside the CPU copy.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, 1023), y1 = std::min(y1, 511);
    if (x1 < x0 || y1 < y0) return;
    gl_rt_note_render_copy_write(x0, y0, x1, y1);
    GlCoherence& c = gl_coherence;
    for (i32 i = 0; i < c.queued; ++i) {
        VramRect& e = c.queue[i];
        if (x0 >= e.x0 && x1 <= e.x1 && y0 >= e.y0 && y1 <= e.y1) return;
        if (e.x0 >= x0 && e.x1 <= x1 && e.y0 >= y0 && e.y1 <= y1) {
            e = VramRect{x0, y0, x1, y1, 1};
            return;
        }
        // With equal rows, 16..31 arriving next to a queued 0..15 makes one entry 0..31; the 1 in
        // the tests admits neighbours that touch without overlapping.
        if (y0 == e.y0 && y1 == e.y1 && x1 + 1 >= e.x0 && e.x1 >= x0 - 1) {
            e.x0 = std::min(e.x0, x0), e.x1 = std::max(e.x1, x1);
            return;
        }
        if (x0 == e.x0 && x1 == e.x1 && y1 + 1 >= e.y0 && e.y1 >= y0 - 1) {
            e.y0 = std::min(e.y0, y0), e.y1 = std::max(e.y1, y1);
            return;
        }
    }
    if (c.queued < GL_CPU_WRITE_QUEUE) {
        c.queue[c.queued++] = VramRect{x0, y0, x1, y1, 1};
        return;
    }
    // A full queue is uploaded at once to make room, and the new rectangle becomes its sole entry.
    if (gl_pipeline_ready()) {
        gl_upload_cpu_writes();
        c.queue[0] = VramRect{x0, y0, x1, y1, 1};
        c.queued = 1;
        return;
    }
    // Nothing can be uploaded before the pipeline is ready, so the queue shrinks to one bounding
    // box, which may include pixels that were not written.
    VramRect all = {x0, y0, x1, y1, 1};
    for (i32 i = 0; i < c.queued; ++i) gl_vram_rect_include(&all, c.queue[i].x0, c.queue[i].y0, c.queue[i].x1, c.queue[i].y1);
    c.queue[0] = all;
    c.queued = 1;
}

// Splits a block that wraps at the VRAM edges into up to four rectangles. With x 1000 and w 100
// the first covers 1000..1023 and the second 0..75, since 1000 + 100 - 1025 is 75.
void gl_queue_cpu_write_block(i32 x, i32 y, i32 w, i32 h) {
    if (w <= 0 || h <= 0) return;
    const i32 x0 = x & 1023, y0 = y & 511;
    w = std::min(w, 1024), h = std::min(h, 512);
    const i32 right = std::min(w, 1024 - x0), bottom = std::min(h, 512 - y0);
    gl_queue_cpu_write_rect(x0, y0, x0 + right - 1, y0 + bottom - 1);
    const bool wraps_x = x0 + w > 1024, wraps_y = y0 + h > 512;
    if (wraps_x) gl_queue_cpu_write_rect(0, y0, x0 + w - 1025, y0 + bottom - 1);
    if (wraps_y) gl_queue_cpu_write_rect(x0, 0, x0 + right - 1, y0 + h - 513);
    if (wraps_x && wraps_y) gl_queue_cpu_write_rect(0, 0, x0 + w - 1025, y0 + h - 513);
}

// In the HD-texture mode the CPU copy is the authority, so the raw texture
// is refreshed from it rather than packed down from the surface. The
// unpack buffer (PSX_GL_PBO_UPLOAD) lets the driver copy asynchronously;
// when it cannot be made the upload goes direct.
static void upload_raw_from_cpu(const VramRect& r) {
    const i32 w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    const u16* vram = gl_current_vram();
    if (!vram) return;
    const u16* src = vram + (size_t)r.y0 * 1024 + r.x0;
    GlCoherence& c = gl_coherence;
    if (runtime_switches.gl_pbo_upload && !c.upload_pbo) gl.GenBuffers(1, &c.upload_pbo);
    const bool via_pbo = runtime_switches.gl_pbo_upload && c.upload_pbo;
    gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.vram_raw_texture);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    if (via_pbo) {
        // The last row counts just its w pixels: 16 by 2 gives 2048 + 32 bytes. Counting full rows
        // would read past the end of the CPU copy for a rectangle in the last VRAM row that starts
        // right of column 0.
        const size_t bytes = (size_t)(h - 1) * 2048 + (size_t)w * 2;
        gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, c.upload_pbo);
        // New storage is given on each upload, so the driver need not wait for an earlier transfer
        // from the same buffer.
        gl.BufferData(GL_PIXEL_UNPACK_BUFFER, (GLsizeiptr)bytes, src, GL_STREAM_DRAW);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
        // While a buffer stays bound here, the pointers of later texture uploads are taken as
        // offsets into it.
        gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    } else {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, src);
    }
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
}

void gl_flush_cpu_dirty_rect() {
    GlCoherence& c = gl_coherence;
    if (!gl_pipeline_ready() || !c.raw_stale_rect.valid) return;
    const VramRect r = c.raw_stale_rect;
    c.raw_stale_rect.valid = 0;
    if (gl_hd_texture_mode()) {
        upload_raw_from_cpu(r);
        return;
    }
    const GlObjects& o = gl_objects;
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_raw_fbo);
    gl.Viewport(0, 0, 1024, 512);
    gl.Enable(GL_SCISSOR_TEST);
    // The triangle drawn below is meant for the whole viewport; the scissor keeps the repacking to
    // the stale rectangle.
    gl.Scissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_STENCIL_TEST);
    gl.UseProgram(o.hr_to_raw_program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.vram_color_texture);
    gl.Uniform1i(o.hr_to_raw_u.hr, 0);
    gl.Uniform1i(o.hr_to_raw_u.scale, gl_scale.surface_scale);
    // A core profile refuses to draw without a vertex array object, even when the shader needs no
    // vertex data.
    gl.BindVertexArray(o.empty_vao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

GlDisplayArea gl_display_area() {
    GpuDisplayInfo d{};
    // The width is converted from 24-bit pixels to 16-bit VRAM pixels, three bytes against two,
    // rounded up: 320 becomes 480. The minimums keep the area from being empty when the display
    // reports no size.
    gpu_get_display_info(&d);
    return GlDisplayArea{d.display_x & 1023, d.display_y & 511, std::max((3 * d.width + 1) / 2, 8),
                         std::max(d.height, 1)};
}

// Grows the region over the successive 24-bit display areas, so that leaving the mode clears them
// together. An area past the right or bottom edge is cut there, not wrapped.
void gl_note_24bit_display_region() {
    if (!gpu_is_display_24bit()) return;
    const GlDisplayArea a = gl_display_area();
    gl_vram_rect_include(&gl_coherence.region_24bit, a.x, a.y, std::min(a.x + a.w24 - 1, 1023),
                         std::min(a.y + a.h - 1, 511));
}
