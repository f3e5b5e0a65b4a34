// Reading a native-wide surface back (the frame pump's wide display image
// and the full dump) and composing the VRAM picture into its centre.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/dl_index/ws_ui_index.h"
#include "gpu/widescreen/widescreen.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_options.h"
#include "render_gl/gl_bloom_sources.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/window/gl_window_tiles.h"

namespace {
// Rows [row0, row1) of a surface W E wide into `out` at `stride` bytes a
// row, alpha forced to 255.
void read_rows(GLuint framebuffer, i32 row0, i32 row1, u32* out, size_t stride) {
    const i32 width = gl_wide.width * gl_scale.effective_scale, rows = row1 - row0;
    std::vector<u32> temp((size_t)width * (size_t)rows);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, row0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, temp.data());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (i32 r = 0; r < rows; ++r) {
        u32* line = (u32*)((u8*)out + (size_t)r * stride);
        const u32* in = temp.data() + (size_t)r * (size_t)width;
        for (i32 x = 0; x < width; ++x) line[x] = in[x] | 0xFF000000u;
    }
}

// The surface of a key brought up to date for reading: batches, CPU
// writes and the queue pushed, the centre composed, the GPU finished.
// 0 when there is nothing to read (no surface is made).
GLuint readable_surface(i32 key) {
    if (!gl_pipeline_ready() || !gl_has_context() || gl_wide.width <= 0) return 0;
    const i32 slot = gl_find_wide_slot(key);
    if (slot < 0) return 0;
    gl_flush_batches();
    gl_upload_cpu_writes();
    gl_flush_wide_queue();
    const GLuint fb = gl_wide.slots[slot].framebuffer;
    present_compose_wide_surface(fb, key);
    gl.Finish();
    return fb;
}
}  // namespace

bool gl_wide_centre_is_vram() {
    if (!gl_wide_fast() || gl_wide.anchor) return false;
    if (gl_ring_is_render_thread()) {
        const GlRenderThreadDrawState& r = gl_rt_draw_state();
        return r.split_render_width <= 0 && !r.world_tagging;
    }
    return ws_get_split_render_width() <= 0 && !ws_is_world_tagging_active();
}

void present_compose_wide_surface(GLuint framebuffer, i32 key) {
    const GlWideState& w = gl_wide;
    if (!gl_wide_centre_is_vram() || w.width <= 0 || 2 * w.extra >= w.width) return;
    const i32 view = w.width - 2 * w.extra;
    for (i32 i = 0; i < GL_WIDE_SLOTS; ++i)
        if (w.slots[i].framebuffer && w.slots[i].framebuffer == framebuffer)
            gl_wide_mark_stencil_rect(i, std::max(w.extra, 0), 0, std::min(w.width - w.extra, w.width), 512);
    const i32 e = gl_scale.effective_scale, s = gl_scale.surface_scale;
    const GlWindowTile* own = gl_scale.hires_window_mode ? present_window_tile(key, key + view) : nullptr;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl.Disable(GL_SCISSOR_TEST);
    // Tiles keep their own bloom sources; the chain's mask reads them here.
    const GLbitfield what =
        GL_COLOR_BUFFER_BIT | (gl_bloom_marking() && gl_scale.hires_window_mode ? GL_STENCIL_BUFFER_BIT : 0u);
    // Columns [a, b) of the centre's VRAM range from a tile at E.
    auto from_tile = [&](const GlWindowTile& t) {
        const i32 a = std::max(t.x0, key), b = std::min(t.x1, key + view);
        if (a >= b) return;
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, t.framebuffer);
        gl.BlitFramebuffer((a - t.x0) * e, 0, (b - t.x0) * e, 512 * e, (w.extra + a - key) * e, 0,
                           (w.extra + b - key) * e, 512 * e, what, GL_NEAREST);
    };
    if (own) {
        from_tile(*own);
    } else {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
        gl.BlitFramebuffer(key * s, 0, (key + view) * s, 512 * s, w.extra * e, 0, (w.width - w.extra) * e, 512 * e,
                           what, GL_NEAREST);
        if (gl_scale.hires_window_mode)
            for (i32 i = 0; i < gl_window.count; ++i) from_tile(gl_window.tiles[i]);
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

i32 gl_render_wide_display(u32* out, i32 stride, i32 key, i32 y, i32 h) {
    if (!out) return 0;
    const GLuint fb = readable_surface(key);
    if (!fb) return 0;
    const i32 e = gl_scale.effective_scale;
    const i32 row0 = std::max(y * e, 0), row1 = std::min(row0 + h * e, 512 * e);
    if (row1 <= row0 || stride < gl_wide.width * e * 4) return 0;
    read_rows(fb, row0, row1, out, (size_t)stride);
    return row1 - row0;   // lines, as every backend reports them
}

i32 gl_wide_dump_full(u32* out, i32 capacity, u32* width, u32* height, i32 key) {
    if (!out) return 0;
    const GLuint fb = readable_surface(key);
    if (!fb) return 0;
    const i32 e = gl_scale.effective_scale, w = gl_wide.width * e;
    const i32 rows = std::min<s64>(512 * e, capacity / std::max(w, 1));
    if (rows < 1) return 0;
    read_rows(fb, 0, rows, out, (size_t)w * 4);
    if (width) *width = (u32)w;
    if (height) *height = (u32)rows;
    return w * rows;
}
