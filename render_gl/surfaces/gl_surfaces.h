// The VRAM surfaces of the OpenGL renderer and their scale: the full-VRAM
// colour surface with its depth-stencil at the surface scale S, the two 1x
// textures of the console's pixels and of converted CPU writes, the copy
// scratch surfaces and the upload staging buffer; the requested, effective
// (E) and surface scales. Decided once at start-up; the context's thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

struct GlScaleState {
    i32 requested_scale = 1;    // 1..32, from slot "set_scale"
    i32 effective_scale = 1;    // E: the displayed area's scale (slot 2)
    i32 surface_scale = 1;      // S: the full-VRAM surfaces' scale (1 in window mode)
    i32 allocated_scale = 0;    // the surfaces' scale, 0 while none are allocated
    bool hires_window_mode = false;
    i32 clamp_reasons = 0;      // GL_CLAMP_* bits
    i32 gpu_max_dim = 0;        // 0: the GPU reports none
    u64 vram_budget_bytes = 2048ull << 20;   // 0: no budget
    i32 surface_retries = 0;    // allocations that fell back to a lower scale
    i32 dynres_levels = 0;      // dynamic-resolution levels, 0 without
};
extern GlScaleState gl_scale;

struct GlSurfaces {
    GLuint vram_upload_texture;   // RGBA8 1024x512: converted CPU writes
    GLuint vram_raw_texture;      // R16UI 1024x512: the console's pixels
    GLuint vram_raw_fbo;
    GLuint vram_color_texture;    // RGBA8 at S, alpha = the mask bit
    GLuint vram_depth_stencil;    // DEPTH24_STENCIL8 at S
    GLuint vram_fbo;
    GLuint copy_scratch_texture, copy_scratch_fbo;
    i32 copy_scratch_width, copy_scratch_height;
    bool copy_scratch_refused;    // its refusal was printed once
    GLuint hires_copy_scratch_texture, hires_copy_scratch_fbo;
    i32 hires_copy_scratch_width, hires_copy_scratch_height;
    bool hires_copy_scratch_refused;
    u8* upload_staging;           // 1024x512 RGBA8 pixels
};
extern GlSurfaces gl_surfaces;

constexpr size_t GL_UPLOAD_STAGING_BYTES = 1024 * 512 * 4;

// Slots "set_scale" and get_scale of the "opengl" tables. The request takes
// effect at start-up (get_scale answers it until then); the software
// rasteriser stays at 1x.
void gl_set_scale(u32 scale);
u32 gl_get_scale();

// Start-up: the GPU limit, the budget and the scales from the context's
// limits and the switches, with the window or clamp message.
void gl_surfaces_choose_scale();
// Start-up: the upload staging buffer; false when it cannot be had.
bool gl_surfaces_allocate_staging();
// Start-up: the 1x textures, the surfaces at S with a retry one scale lower
// after each failure, the raw framebuffer and, in window mode, the
// high-resolution copy scratch. False when no scale down to 1 could be
// allocated or the raw framebuffer is incomplete. The two arguments are
// test seams: the lowest scale whose allocation fails (0: none) and a raw
// framebuffer made without its texture.
bool gl_surfaces_allocate(i32 fail_from_scale, bool incomplete_raw);
// Shutdown: with a context the surfaces are deleted; the names, the
// staging buffer and the allocated scale are forgotten either way.
void gl_surfaces_release(bool with_context);
