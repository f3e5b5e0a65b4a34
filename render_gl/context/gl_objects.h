// The renderer's GL objects as the rest of the renderer uses them: the
// programs built at start-up with their uniform locations, the vertex
// arrays, the present textures and the helpers that make programs,
// textures and framebuffers. All of it lives on the context's thread.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

struct GlPresentUniforms {
    GLint tex, uv_rect, tex_size, sharp_scale, sharp, gamma, chroma, scanline, scanline_strength, scanline_lines,
        scanline_scale;
};
struct GlBlendUniforms {
    GLint scanline, scanline_strength, scanline_lines, scanline_scale, prev, curr, alpha, uv_rect, blend_mode, gamma;
};
struct GlColorUniforms {
    GLint bcls, badd, xoff, xhalf, xscale, xcenter, shift, zbias, dither, accurate;
    GLint scale;   // view pixels per VRAM pixel, for the integer Gouraud setup
};
struct GlTexturedUniforms {
    GLint vram, palette, semipass, semimode, maskset, aniso, hd_texture, bcls, xoff, xhalf, xscale, xcenter, shift,
        zbias, dither, accurate;
    GLint scale;   // view pixels per VRAM pixel: the software walk only at 1
};
struct GlCopyUniforms {
    GLint src, stp_pass, maskset, src_div, src_off, shift, xoff, xhalf;   // xoff, xhalf: the wide copy only
};
struct GlHrToRawUniforms {
    GLint hr, scale;
};
struct GlStencilUniforms {
    GLint src, off;
};

struct GlObjects {
    // Programs (0: absent).
    GLuint present_program, blend_program, color_program, textured_program;
    GLuint copy_program, wide_copy_program, hr_to_raw_program, stencil_program;
    GlPresentUniforms present_u;
    // One present program per filter (0 plain, 1 sharp bilinear, 2 bicubic,
    // 3 area) with its uniforms: a program runs only the filter it draws.
    // Variant 0 is `present_program`.
    GLuint present_variants[4];
    GlPresentUniforms present_variant_u[4];
    // The same four without the chroma, scanline and gamma stages, for the
    // presents that use none of them: a software rasteriser (llvmpipe)
    // runs every stage of a program for each pixel, whatever its uniforms
    // select, and those stages cost it more than the sample itself.
    GLuint present_bare[4];
    GlPresentUniforms present_bare_u[4];
    GlBlendUniforms blend_u;
    GlColorUniforms color_u;
    GlTexturedUniforms textured_u;
    GlCopyUniforms copy_u, wide_copy_u;
    GlHrToRawUniforms hr_to_raw_u;
    GlStencilUniforms stencil_u;
    // Vertex arrays and their array buffers.
    GLuint color_vao, color_vbo;
    GLuint textured_vao, textured_vbo;
    GLuint position_vao, position_vbo;
    GLuint empty_vao, present_vao;
    // The present path's textures (storage and filters set where used).
    GLuint present_texture;
    GLuint present_history_textures[3];
    // u_shift at the surface scale and at the effective scale.
    float shift_surface, shift_effective;
};
extern GlObjects gl_objects;

// Compiles both stages and links them; with `dual_source` the outputs
// "frag" and "blend_factor" become colour 0's indices 0 and 1. A compile
// or link failure prints its log and answers 0.
GLuint gl_link_program(const char* vertex_source, const char* fragment_source, bool dual_source);
// A 2D texture with nearest filters, clamped at the edges, with storage of
// the size holding `pixels` (none when null); left bound on the active unit.
GLuint gl_create_texture(GLint internal_format, i32 width, i32 height, GLenum format, GLenum type,
                         const void* pixels = nullptr);
// A framebuffer with the texture as colour attachment 0 and, when not 0, the
// renderbuffer as depth-stencil; left unbound. False (the framebuffer kept)
// with a message when it is not complete.
bool gl_create_framebuffer(GLuint* out, GLuint color_texture, GLuint depth_stencil);
// The status of the last framebuffer that gl_create_framebuffer checked.
GLenum gl_last_framebuffer_status();
// The draw programs' scale-dependent uniforms for drawing into the VRAM
// surface at `scale`: u_shift from `shift_surface` (set it first) on the
// colour, textured and copy programs, and the colour and textured u_scale.
// The current program is kept.
void gl_set_draw_scale_uniforms(i32 scale);
// Drains pending GL errors; true when there was one.
bool gl_drain_errors();
