// Test helpers of the draw path: both batches handed to sinks instead of
// GL for the length of a scope, and the stencil of the VRAM surface read
// back.
#pragma once
#include <vector>

#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"

namespace gl_test {

// Fresh draw state, empty batches and no stale raw texture; the sinks
// (null: none) take every flush until the scope ends.
struct BatchSinks {
    BatchSinks(GlColorSink color, GlTexturedSink textured) {
        gl_draw_state_reset();
        gl_color_batch_reset();
        gl_textured_batch_reset();
        gl_coherence.raw_stale_rect.valid = 0;
        gl_color_batch_set_sink(color);
        gl_textured_batch_set_sink(textured);
    }
    ~BatchSinks() {
        gl_color_batch_reset();
        gl_textured_batch_reset();
        gl_color_batch_set_sink(nullptr);
        gl_textured_batch_set_sink(nullptr);
        gl_draw_state_reset();
    }
};

// Stencil values of a w x h block of the VRAM surface (surface pixels).
inline std::vector<u8> read_vram_stencil(i32 x, i32 y, i32 w, i32 h) {
    std::vector<u8> out((size_t)w * h);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.data());
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

}  // namespace gl_test
