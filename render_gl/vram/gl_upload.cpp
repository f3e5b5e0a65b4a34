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
#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_upload.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_vram_convert.h"

namespace {
GlUploadStats s_stats;

void redraw(const VramRect* rects, i32 count) {
    const GlObjects& o = gl_objects;
    const i32 s = gl_scale.surface_scale;
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.Viewport(0, 0, 1024 * s, 512 * s);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.UseProgram(o.copy_program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.vram_upload_texture);
    gl.Uniform1i(o.copy_u.src, 0);
    gl.Uniform1i(o.copy_u.maskset, 0);
    gl.Uniform2i(o.copy_u.src_div, s, s);
    gl.Uniform2i(o.copy_u.src_off, 0, 0);
    gl.BindVertexArray(o.position_vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, o.position_vbo);
    gl.Enable(GL_STENCIL_TEST);
    gl.StencilMask(1);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (i32 i = 0; i < count; ++i) {
        const VramRect& r = rects[i];
        gl.Scissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
        const float x0 = (float)r.x0, y0 = (float)r.y0, x1 = (float)(r.x1 + 1), y1 = (float)(r.y1 + 1);
        const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
        gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
        for (i32 pass = 1; pass <= 2; ++pass) {
            gl.StencilFunc(GL_ALWAYS, pass - 1, 1);
            gl.Uniform1i(o.copy_u.stp_pass, pass);
            gl.DrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    gl.StencilMask(0xFF);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}
}  // namespace

void gl_upload_cpu_writes() {
    GlCoherence& c = gl_coherence;
    const u16* vram = gl_current_vram();
    if (!c.queued || !gl_pipeline_ready() || !vram) return;
    const bool stats = runtime_switches.runtime_perf_diag;
    VramRect rects[GL_CPU_WRITE_QUEUE];
    const i32 count = c.queued;
    std::memcpy(rects, c.queue, sizeof(VramRect) * (size_t)count);
    c.queued = 0;
    if (stats) {
        ++s_stats.flushes;
        s_stats.rectangles += (u64)count;
    }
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
