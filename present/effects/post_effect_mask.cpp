// The chain's mask: stencil bit 1 of the surface a present drew from is
// captured into an R8 texture (through a framebuffer sharing the surface's
// depth-stencil), then resampled into the image rectangle's size, rows
// flipped (the surfaces are stored top row first, the window bottom row
// first). The wide present adds the VRAM picture in its centre.
#include <cmath>

#include "present/effects/post_effect_internal.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_shaders.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/window/gl_window_tiles.h"

namespace {
// Turns stencil marks on a drawn surface into a mask texture that effect passes can sample. The
// present code first records where the picture came from, and that record only notes the
// renderbuffer and region. Later the chain calls post_effect_prepare_mask, which captures the
// marks at the surface's own resolution and resamples them to the image rectangle. All of it works
// through post_fx, where mask_ready means a source is recorded and mask_valid means the finished
// texture can be used, even in later calls without a new source.
const char k_fs_fill[] = "#version 330\nin vec2 v_uv; out vec4 o; uniform float u_v;\nvoid main(){ o = vec4(u_v); }\n";

// Target pixel -> source texel: u_src is the region (x0, y0, x1, y1),
// u_dst (x, width, height, unused) the place drawn.
const char k_fs_resample[] = R"(#version 330
in vec2 v_uv; out vec4 o;
uniform sampler2D u_s; uniform ivec4 u_src; uniform vec4 u_dst;
void main() {
    int sx = u_src.x + int(floor((gl_FragCoord.x - u_dst.x) * float(u_src.z - u_src.x) / u_dst.y));
    int sy = u_src.y + int(floor((u_dst.z - gl_FragCoord.y) * float(u_src.w - u_src.y) / u_dst.z));
    o = vec4(texelFetch(u_s, ivec2(sx, sy), 0).r);
}
)";

void delete_program(GLuint* program) {
    if (*program && gl.DeleteProgram) gl.DeleteProgram(*program);
    *program = 0;
}

// Both mask programs; false (none kept) when either fails to build.
bool build_programs() {
    // Once both are linked this returns at once. After a failure the next call tries again,
    // because the slot is skipped rather than marked as failed.
    PostEffectState& s = post_fx;
    if (s.fill_program && s.resample_program) return true;
    if (!s.fill_program) s.fill_program = gl_link_program(k_vs_fullscreen_uv, k_fs_fill, false);
    if (!s.resample_program) s.resample_program = gl_link_program(k_vs_fullscreen_uv, k_fs_resample, false);
    if (!s.fill_program || !s.resample_program) {
        delete_program(&s.fill_program);
        delete_program(&s.resample_program);
        return false;
    }
    s.fill_v = gl.GetUniformLocation(s.fill_program, "u_v");
    s.fill_uv_rect = gl.GetUniformLocation(s.fill_program, "u_uv_rect");
    s.resample_s = gl.GetUniformLocation(s.resample_program, "u_s");
    s.resample_src = gl.GetUniformLocation(s.resample_program, "u_src");
    s.resample_dst = gl.GetUniformLocation(s.resample_program, "u_dst");
    s.resample_uv_rect = gl.GetUniformLocation(s.resample_program, "u_uv_rect");
    return true;
}

void draw_triangle() {
    gl.BindVertexArray(gl_objects.empty_vao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
}

// The depth-stencil renderbuffer behind a framebuffer the presents draw from.
GLuint depth_stencil_of(GLuint framebuffer) {
    if (framebuffer == gl_surfaces.vram_fbo) return gl_surfaces.vram_depth_stencil;
    for (i32 i = 0; i < gl_window.count; ++i)
        if (gl_window.tiles[i].framebuffer == framebuffer) return gl_window.tiles[i].depth_stencil;
    for (const GlWideSlot& slot : gl_wide.slots)
        if (slot.framebuffer == framebuffer) return slot.depth_stencil;
    return 0;
}

// The record of one source; false when there is none.
bool fill_source(PostMaskSource* out, GLuint framebuffer, GLuint texture, float tex_w, float tex_h, i32 x, i32 y,
                 i32 w, i32 h) {
    const GLuint renderbuffer = depth_stencil_of(framebuffer);
    if (!renderbuffer) return false;
    GLint tw = 0, th = 0;
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    // Converts the caller's units to real texels: a 2048-wide texture described as 1024 has factor
    // 2, so x 101 with w 320 becomes columns 202 to 842. Both edges are rounded, not the width, so
    // neighbouring regions share an edge.
    const float fx = (float)tw / tex_w, fy = (float)th / tex_h;
    // Nearest, ties to even (the default rounding mode).
    auto round = [](float v) { return (i32)std::nearbyint(v); };
    *out = PostMaskSource{renderbuffer, tw, th,
                          {round((float)x * fx), round((float)y * fy), round((float)(x + w) * fx),
                           round((float)(y + h) * fy)}};
    return true;
}

// Needs the resample program in use and the target and viewport set. With columns 0 to 320 drawn
// 640 wide, pixel centre 639.5 reads floor(319.75) = 319. With rows 0 to 240 drawn 480 high,
// centre 0.5 reads floor(479.5 x 240 / 480) = 239, so the bottom pixel row gets the last source
// row.
void resample(GLuint capture, const i32 region[4], float x, float width, float height) {
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, capture);
    gl.Uniform4i(post_fx.resample_src, region[0], region[1], region[2], region[3]);
    gl.Uniform4f(post_fx.resample_dst, x, width, height, 0.0f);
    draw_triangle();
}
}  // namespace

void present_set_mask_source(GLuint framebuffer, GLuint texture, float tex_w, float tex_h, i32 x, i32 y, i32 w,
                             i32 h) {
    // Clears the wide record too, so the wide source must be set after the main one.
    post_fx.mask_ready = post_fx.wide_mask = false;
    // Written as !(x > 0) so that NaN is refused along with zero and negative sizes, which could
    // not serve as divisors.
    if (!(tex_w > 0.0f) || !(tex_h > 0.0f) || !texture || !framebuffer || !post_fx.mask_needed) return;
    post_fx.mask_ready = fill_source(&post_fx.main_source, framebuffer, texture, tex_w, tex_h, x, y, w, h);
}

void present_set_wide_mask_source(GLuint framebuffer, GLuint texture, float tex_w, float tex_h, i32 x, i32 y, i32 w,
                                  i32 h, i32 from_columns, i32 total_columns) {
    post_fx.wide_mask = false;
    if (total_columns == 0 || !texture || !framebuffer || !post_fx.mask_needed) return;
    if (!fill_source(&post_fx.wide_source, framebuffer, texture, tex_w, tex_h, x, y, w, h)) return;
    // The span is kept as fractions of the image width, since the window size is applied later: 40
    // columns before a w of 320, out of 400, gives 0.1 to 0.9.
    post_fx.wide_from = (float)from_columns / (float)total_columns;
    post_fx.wide_to = (float)(w + from_columns) / (float)total_columns;
    post_fx.wide_mask = true;
}

// Leaves the texture bound on the active unit, and its new storage is undefined until drawn.
// Format -1 is the single-channel mask, besides the presets' 0 and 1.
void post_effect_create_target(GLuint* texture, i32 width, i32 height, i32 format, bool nearest) {
    if (!*texture) gl.GenTextures(1, texture);
    gl.BindTexture(GL_TEXTURE_2D, *texture);
    if (format == -1) gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else if (format == 1) gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    else gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void post_effect_capture_mask(i32 which, GLuint renderbuffer, i32 width, i32 height, const i32 region[4]) {
    PostMaskCapture& c = post_fx.capture[which];
    // The framebuffer is tied to one renderbuffer and size, so a change in either rebuilds it.
    if (!c.framebuffer || c.renderbuffer != renderbuffer || c.width != width || c.height != height) {
        post_effect_create_target(&c.texture, width, height, -1, true);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        if (c.framebuffer) gl.DeleteFramebuffers(1, &c.framebuffer);
        c.framebuffer = 0;
        gl_create_framebuffer(&c.framebuffer, c.texture, renderbuffer);
        c.renderbuffer = renderbuffer, c.width = width, c.height = height;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    gl.Viewport(region[0], region[1], region[2] - region[0], region[3] - region[1]);
    // The region cleared to 0 (a scissored clear costs less than a draw).
    gl.Enable(GL_SCISSOR_TEST);
    // A clear ignores the viewport, so the scissor limits it. Texels outside the region may be
    // stale, but resampling does not read them.
    gl.Scissor(region[0], region[1], region[2] - region[0], region[3] - region[1]);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.Disable(GL_SCISSOR_TEST);
    gl.UseProgram(post_fx.fill_program);
    gl.Uniform4f(post_fx.fill_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    gl.Enable(GL_STENCIL_TEST);
    // Compares only the bit of value 2: stencil 3 passes and stencil 1 fails. The KEEP operations
    // leave the surface's own marks untouched.
    gl.StencilFunc(GL_EQUAL, 2, 2);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    gl.Uniform1f(post_fx.fill_v, 1.0f);
    draw_triangle();
    gl.Disable(GL_STENCIL_TEST);
}

bool post_effect_prepare_mask(bool mask_allowed, i32 w, i32 h) {
    PostEffectState& s = post_fx;
    if (!build_programs()) return false;
    // A new size makes the old mask worthless, so it stays invalid until a source is resampled.
    // The framebuffer can remain because the texture keeps its name.
    if (!s.mask_framebuffer || s.mask_w != w || s.mask_h != h) {
        post_effect_create_target(&s.mask_texture, w, h, -1, true);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        if (!s.mask_framebuffer) gl_create_framebuffer(&s.mask_framebuffer, s.mask_texture, 0);
        s.mask_w = w, s.mask_h = h;
        s.mask_valid = false;
    }
    if (mask_allowed && s.mask_ready) {
        const PostMaskSource& m = s.main_source;
        // Both captures come before the mask framebuffer is bound, since each sets its own
        // framebuffer, viewport and program.
        post_effect_capture_mask(0, m.renderbuffer, m.tex_w, m.tex_h, m.region);
        if (s.wide_mask)
            post_effect_capture_mask(1, s.wide_source.renderbuffer, s.wide_source.tex_w, s.wide_source.tex_h,
                                     s.wide_source.region);
        gl.BindFramebuffer(GL_FRAMEBUFFER, s.mask_framebuffer);
        gl.Viewport(0, 0, w, h);
        gl.UseProgram(s.resample_program);
        gl.Uniform1i(s.resample_s, 0);
        gl.Uniform4f(s.resample_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
        resample(s.capture[0].texture, m.region, 0.0f, (float)w, (float)h);
        if (s.wide_mask) {
            // With fractions 0.1 and 0.9 and w 1280 this gives columns 128 to 1152, which
            // overwrite the main mask there. A span that rounds to nothing is skipped.
            const i32 from = (i32)std::lround(s.wide_from * (float)w), to = (i32)std::lround(s.wide_to * (float)w);
            if (from < to) {
                gl.Viewport(from, 0, to - from, h);
                resample(s.capture[1].texture, s.wide_source.region, (float)from, (float)(to - from), (float)h);
            }
        }
        s.mask_valid = true;
    }
    return s.mask_valid;
}

void post_effect_delete_mask_gl(bool with_context) {
    PostEffectState& s = post_fx;
    // Without a context the names mean nothing and are only dropped. The zeros below make the next
    // use create everything again; callers clear mask_valid themselves.
    if (with_context) {
        delete_program(&s.fill_program);
        delete_program(&s.resample_program);
        const GLuint framebuffers[3] = {s.mask_framebuffer, s.capture[0].framebuffer, s.capture[1].framebuffer};
        const GLuint textures[4] = {s.mask_texture, s.capture[0].texture, s.capture[1].texture, s.source_copy};
        gl.DeleteFramebuffers(3, framebuffers);
        gl.DeleteTextures(4, textures);
    }
    s.fill_program = s.resample_program = 0;
    s.mask_framebuffer = s.mask_texture = s.source_copy = 0;
    s.mask_w = s.mask_h = s.copy_w = s.copy_h = 0;
    s.capture[0] = s.capture[1] = PostMaskCapture{};
}
