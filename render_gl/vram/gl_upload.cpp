// The CPU-write queue onto the GPU: each rectangle converted to RGBA in
// the staging buffer and uploaded into the 1x upload texture, the raw
// 16-bit pixels into the raw texture, then redrawn into the surface at the
// surface scale with the mask bit in alpha and in stencil bit 0.
#include <cstring>

#include "platform/host_clock.h"
#include "platform/switches.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_upload.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_copy_pass.h"
#include "render_gl/window/gl_window_tiles.h"
#include "render_gl/vram/gl_vram_convert.h"

namespace {
GlUploadStats s_stats;

// Each rectangle takes the CPU copy's mask bits into colour, alpha and
// the stencil mirror; the check-mask flag does not apply (the CPU copy
// already did).
void redraw(const VramRect* rects, i32 count) {
    const i32 s = gl_scale.surface_scale;
    gl_copy_pass_begin(gl_surfaces.vram_upload_texture, 0, s, 0, 0);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (i32 i = 0; i < count; ++i) {
        const VramRect& r = rects[i];
        gl.Scissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
        gl_copy_pass_rect(r.x0, r.y0, r.x1 + 1, r.y1 + 1);
        for (i32 pass = 1; pass <= 2; ++pass) {
            gl.StencilFunc(GL_ALWAYS, pass - 1, 1);
            gl_copy_pass_draw(pass);
        }
    }
    gl_copy_pass_end();
}
}  // namespace

void gl_upload_cpu_writes() {
    GlCoherence& c = gl_coherence;
    const u16* vram = gl_current_vram();
    if (!c.queued || !gl_pipeline_ready() || !vram) return;
    const bool stats = runtime_switches.runtime_perf_diag;
    if (stats) {
        ++s_stats.flushes;
        s_stats.rectangles += (u64)c.queued;
    }
    gl_flush_batches();
    VramRect rects[GL_CPU_WRITE_QUEUE];
    const i32 count = c.queued;
    std::memcpy(rects, c.queue, sizeof(VramRect) * (size_t)count);
    c.queued = 0;
    u64 convert = 0, upload = 0;
    for (i32 i = 0; i < count; ++i) {
        const VramRect& r = rects[i];
        const i32 w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        gl_mark_tiles(r.x0, r.y0, r.x1, r.y1);
        const u64 t0 = stats ? clock_host_nanoseconds() : 0;
        gl_vram_to_rgba(vram, r.x0, r.y0, w, h, gl_surfaces.upload_staging);
        const u64 t1 = stats ? clock_host_nanoseconds() : 0;
        gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.vram_upload_texture);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, gl_surfaces.upload_staging);
        gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.vram_raw_texture);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                         vram + (size_t)r.y0 * 1024 + r.x0);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (stats) {
            s_stats.texels += (u64)w * (u64)h;
            convert += t1 - t0;
            upload += clock_host_nanoseconds() - t1;
        }
    }
    gl.BindTexture(GL_TEXTURE_2D, 0);
    const u64 t2 = stats ? clock_host_nanoseconds() : 0;
    redraw(rects, count);
    gl_upload_hires_windows(rects, count);
    if (stats) {
        s_stats.convert_ticks += convert;
        s_stats.upload_ticks += upload;
        s_stats.redraw_ticks += clock_host_nanoseconds() - t2;
    }
}

void gl_get_upload_stats(GlUploadStats* out) {
    if (out) *out = s_stats;
}

void gl_reset_upload_stats() { s_stats = GlUploadStats{}; }
