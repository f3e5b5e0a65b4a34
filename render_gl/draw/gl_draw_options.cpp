// The draw path's options. Accurate blending chooses the colour basis of
// the VRAM surface (a 5-bit channel k as k x 8 / 255, on, or k / 31, off)
// and the blend constants with it; dithering applies the console's 4 x 4
// pattern to dither-eligible primitives, on console pixels (1) or on
// output pixels (2); texture LOD averages minified textures over up to
// `anisotropy` samples along the major derivative; texture-window batching
// lets textured primitives of different windows share a batch. Each change
// flushes what was batched under the old value, then reaches the
// programs' uniforms.
#include <algorithm>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_options.h"
#include "render_gl/hd/gl_hd_textures.h"

namespace {
bool s_accurate = true;
i32 s_dither = 1;
bool s_lod = false;
i32 s_anisotropy = 1;
bool s_window_batching = false;

// Sets an int uniform of `program`, looking its location up once, and
// restores the program that was current.
void set_uniform(GLuint program, GLint* location, const char* name, i32 value) {
    if (!program) return;
    if (*location < 0) *location = gl.GetUniformLocation(program, name);
    GLint previous = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &previous);
    gl.UseProgram(program);
    gl.Uniform1i(*location, value);
    gl.UseProgram((GLuint)previous);
}

void push_accurate() {
    GlObjects& o = gl_objects;
    set_uniform(o.textured_program, &o.textured_u.accurate, "u_accurate", s_accurate);
    set_uniform(o.color_program, &o.color_u.accurate, "u_accurate", s_accurate);
}

void push_dither() {
    GlObjects& o = gl_objects;
    if (!o.textured_program || !o.color_program) return;
    set_uniform(o.textured_program, &o.textured_u.dither, "u_dither", s_dither);
    set_uniform(o.color_program, &o.color_u.dither, "u_dither", s_dither);
}
}  // namespace

void accurate_blending(bool on) {
    if (gl_pipeline_ready()) gl_flush_batches();
    s_accurate = on;
    if (gl_pipeline_ready()) push_accurate();
}

bool gl_accurate_blending() { return s_accurate; }

void dithering(i32 value) {
    const i32 mode = value == 1 || value == 2 ? value : 0;
    if (mode == s_dither) return;
    if (gl_pipeline_ready()) gl_flush_batches();
    s_dither = mode;
    if (gl_pipeline_ready()) push_dither();
}

i32 gl_dithering_mode() { return s_dither; }

namespace {
void push_anisotropy() {
    GlObjects& o = gl_objects;
    set_uniform(o.textured_program, &o.textured_u.aniso, "u_aniso", s_anisotropy);
}
}  // namespace

void gl_push_draw_options() {
    push_accurate();
    push_dither();
    push_anisotropy();
}

void texture_lod(i32 lod, i32 anisotropy) {
    gl_full_sync("texture_lod");
    if (gl_pipeline_ready()) gl_flush_batches();
    s_lod = lod != 0;
    s_anisotropy = std::clamp(anisotropy, 1, 16);
    if (gl_pipeline_ready()) push_anisotropy();
}

bool gl_texture_lod() { return s_lod; }
i32 gl_texture_anisotropy() { return s_anisotropy; }

i32 set_texture_window_batching(i32 on) {
    gl_full_sync("set_texture_window_batching");
    if (gl_pipeline_ready()) gl_flush_batches();
    s_window_batching = on != 0;
    return s_window_batching ? 1 : 0;
}

bool gl_texture_window_batching() { return s_window_batching; }
