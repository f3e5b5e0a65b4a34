// Running the slots: every pass draws one full-window triangle into its
// target (the last pass into the window's image rectangle), with its
// inputs on texture units 0..3 in input order. Targets and programs are
// kept between calls and made again only when a size changes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "present/effects/post_effect_internal.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_shaders.h"
#include "render_gl/post/gl_post.h"

namespace {
// Applies the switched-on effect slots one after another to the picture already in the window.
// post_effect_chain clips the rectangle, saves some state and passes one ChainCall to run_slot, so
// a mask answer found by one slot serves the later ones. A slot reads the window through a copy or
// a scaled blit and writes it only in its last pass, so the next slot works on its result.
// Programs and targets are made on first use and kept in the slot's PostPassGl.
const char k_header[] =
    "#version 330\nin vec2 v_uv; out vec4 o;\nuniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n";

// One chain call: the clipped rectangle and what has been done once.
struct ChainCall {
    bool mask_allowed, real_frame;
    i32 x0, y0, w, h;
    i32 mask;   // -1 not prepared yet, 0 unusable, 1 valid
};

// The pass's program and its uniform locations; false when it does not
// build.
bool compile_pass(const PostEffectPass& pass, PostPassGl* g) {
    // A sampler name has up to 31 characters, so a declaration takes at most 18 + 31 + 2 = 51 of
    // the 64 allowed per input; the 512 covers the header and terminator. pass.shader must not be
    // null.
    size_t size = std::strlen(pass.shader) + 64 * (size_t)pass.input_count + 512;
    char* source = (char*)std::malloc(size);
    if (!source) return false;
    size_t n = (size_t)std::snprintf(source, size, "%s", k_header);
    for (i32 j = 0; j < pass.input_count; ++j)
        n += (size_t)std::snprintf(source + n, size - n, "uniform sampler2D %s;\n", pass.inputs[j].sampler);
    std::snprintf(source + n, size - n, "%s", pass.shader);
    g->program = gl_link_program(k_vs_fullscreen_uv, source, false);
    std::free(source);
    if (!g->program) return false;
    // A uniform the linked shader does not use gets location -1, which OpenGL ignores when a value
    // is set, so a body may leave these out.
    g->rcp = gl.GetUniformLocation(g->program, "u_rcp");
    g->size = gl.GetUniformLocation(g->program, "u_size");
    g->org = gl.GetUniformLocation(g->program, "u_org");
    g->uv_rect = gl.GetUniformLocation(g->program, "u_uv_rect");
    for (i32 j = 0; j < pass.input_count; ++j) g->samplers[j] = gl.GetUniformLocation(g->program, pass.inputs[j].sampler);
    for (i32 u = 0; u < pass.uniform_count; ++u) g->uniforms[u] = gl.GetUniformLocation(g->program, pass.uniforms[u].name);
    return true;
}

// Resizing keeps the texture's name, so an existing framebuffer only needs its attachment set
// again; the 0 below asks for no depth-stencil buffer.
void make_framebuffer(GLuint* framebuffer, GLuint texture) {
    if (*framebuffer) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        return;
    }
    gl_create_framebuffer(framebuffer, texture, 0);
}

// The window's image rectangle into the source copy.
void copy_source(const ChainCall& c) {
    PostEffectState& s = post_fx;
    gl.ActiveTexture(GL_TEXTURE0);
    if (!s.source_copy || s.copy_w != c.w || s.copy_h != c.h) {
        post_effect_create_target(&s.source_copy, c.w, c.h, 0, false);
        s.copy_w = c.w, s.copy_h = c.h;
    }
    gl.BindTexture(GL_TEXTURE_2D, s.source_copy);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c.x0, c.y0, c.w, c.h);
}

// The window's image rectangle scaled into the pass's source_down target.
void blit_source_down(const ChainCall& c, PostPassGl* g, i32 tw, i32 th) {
    if (!g->down_framebuffer || g->down_w != tw || g->down_h != th) {
        gl.ActiveTexture(GL_TEXTURE0);
        post_effect_create_target(&g->down, tw, th, 0, false);
        make_framebuffer(&g->down_framebuffer, g->down);
        g->down_w = tw, g->down_h = th;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g->down_framebuffer);
    // A blit obeys the scissor test, which must therefore be off. It is repeated on each call
    // because the window changes between slots and frames.
    gl.BlitFramebuffer(c.x0, c.y0, c.x0 + c.w, c.y0 + c.h, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_LINEAR);
}

void set_uniform(GLint location, const PostEffectUniform& u) {
    if (location < 0) return;
    const float* v = u.values;
    switch (u.count) {
    case 1: gl.Uniform1f(location, v[0]); break;
    case 2: gl.Uniform2f(location, v[0], v[1]); break;
    case 3: gl.Uniform3f(location, v[0], v[1], v[2]); break;
    default: gl.Uniform4f(location, v[0], v[1], v[2], v[3]); break;
    }
}

// The bloom strength and threshold replace what the preset says.
void apply_bloom_uniforms(PostEffectPreset* p) {
    // Written into the stored preset before each bloom run, so a new strength needs no parsing or
    // compiling. Count 1 makes set_uniform send a single float.
    for (i32 i = 0; i < p->pass_count; ++i)
        for (i32 u = 0; u < p->passes[i].uniform_count; ++u) {
            PostEffectUniform& uni = p->passes[i].uniforms[u];
            if (!std::strcmp(uni.name, "u_strength")) uni.count = 1, uni.values[0] = post_fx.bloom;
            else if (!std::strcmp(uni.name, "u_thr")) uni.count = 1, uni.values[0] = post_fx.threshold;
        }
}

void run_slot(i32 index, ChainCall* c) {
    PostSlot& slot = post_fx.slots[index];
    PostEffectPreset& p = slot.preset;
    if (p.uses_mask) {
        // The first slot that needs the mask prepares it, and later slots reuse the answer.
        // Without a usable mask the whole slot is skipped and the window stays as it was.
        if (c->mask < 0) c->mask = post_effect_prepare_mask(c->mask_allowed, c->w, c->h) ? 1 : 0;
        if (c->mask == 0) return;
    }
    if (index == POST_SLOT_BLOOM) apply_bloom_uniforms(&p);
    // One copy serves the whole slot because only its last pass draws into the window. The next
    // slot starts with false again, so it copies this slot's result.
    bool copied = false;
    const i32 last = p.pass_count - 1;
    for (i32 i = 0; i <= last; ++i) {
        const PostEffectPass& pass = p.passes[i];
        PostPassGl& g = slot.gl[i];
        // Nothing of this slot has reached the window yet, so a failed build leaves the picture
        // alone. The failed flag then keeps post_effect_load_slot from offering the slot again
        // until it is forgotten.
        if (!g.program && !compile_pass(pass, &g)) {
            std::printf("corvane: post effect '%s' pass '%s' did not compile; effect off\n", p.name, pass.name);
            std::fflush(stdout);
            slot.failed = true;
            break;
        }
        const bool is_last = i == last;
        // The last pass ignores its scale. The others truncate: 0.5 of 641 gives 320, while 0.1 of
        // 8 gives 0, raised to 1 so that the target is never empty.
        const i32 tw = is_last ? c->w : std::max(1, (i32)(pass.scale * (float)c->w));
        const i32 th = is_last ? c->h : std::max(1, (i32)(pass.scale * (float)c->h));
        // Reuse needs a target of the current size; after a resize the pass runs even on a
        // generated frame, because its old picture no longer fits.
        if (!c->real_frame && !is_last && pass.generated == 1 && g.framebuffer && g.target_w == tw &&
            g.target_h == th)
            continue;   // the real frame's target stands
        if (!is_last && (!g.framebuffer || g.target_w != tw || g.target_h != th)) {
            gl.ActiveTexture(GL_TEXTURE0);
            post_effect_create_target(&g.target, tw, th, pass.format, pass.filter == 1);
            make_framebuffer(&g.framebuffer, g.target);
            g.target_w = tw, g.target_h = th;
        }
        // Must come before the target is bound, since both helpers change framebuffer bindings and
        // can bind textures on unit 0.
        for (i32 j = 0; j < pass.input_count; ++j) {
            const i32 from = pass.inputs[j].source;
            if (from == PFX_SOURCE && !copied) copy_source(*c), copied = true;
            else if (from == PFX_SOURCE_DOWN) blit_source_down(*c, &g, tw, th);
        }
        if (is_last) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.Viewport(c->x0, c->y0, c->w, c->h);
        } else {
            gl.BindFramebuffer(GL_FRAMEBUFFER, g.framebuffer);
            gl.Viewport(0, 0, tw, th);
        }
        gl.UseProgram(g.program);
        for (i32 j = 0; j < pass.input_count; ++j) {
            const i32 from = pass.inputs[j].source;
            GLuint texture = from == PFX_SOURCE        ? post_fx.source_copy
                             : from == PFX_MASK        ? post_fx.mask_texture
                             : from == PFX_SOURCE_DOWN ? g.down
                                                       : slot.gl[from].target;
            gl.ActiveTexture(GL_TEXTURE0 + (GLenum)j);
            gl.BindTexture(GL_TEXTURE_2D, texture);
            if (g.samplers[j] >= 0) gl.Uniform1i(g.samplers[j], j);
        }
        gl.Uniform2f(g.rcp, 1.0f / (float)tw, 1.0f / (float)th);
        gl.Uniform2f(g.size, (float)tw, (float)th);
        // In the last pass gl_FragCoord counts from the window's corner; subtracting u_org gives
        // the position inside the rectangle.
        gl.Uniform2i(g.org, is_last ? c->x0 : 0, is_last ? c->y0 : 0);
        for (i32 u = 0; u < pass.uniform_count; ++u) set_uniform(g.uniforms[u], pass.uniforms[u]);
        if (pass.blend == 1) {
            // Screen: source + destination x (1 - source); destination alpha kept.
            gl.Enable(GL_BLEND);
            // Source 0.5 over destination 0.5 gives 0.5 + 0.5 x 0.5 = 0.75.
            gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        gl.Uniform4f(g.uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
        gl.BindVertexArray(gl_objects.empty_vao);
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        if (pass.blend == 1) gl.Disable(GL_BLEND);
    }
    for (GLenum unit = 4; unit-- > 0;) {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    gl.BindVertexArray(0);
    gl.UseProgram(0);
}

// Bloom and the user's preset also run on generated frames. The antialiasing slots need a real
// frame, and the single mode value lets at most one of them run.
bool slot_on(i32 slot, bool real_frame) {
    switch (slot) {
    case POST_SLOT_BLOOM: return post_fx.bloom > 0.0f;
    case POST_SLOT_USER: return !post_fx.user_name.empty();
    case POST_SLOT_FXAA: return real_frame && gl_post_aa_mode() == 1;
    default: return real_frame && gl_post_aa_mode() == 2;
    }
}
}  // namespace

void post_effect_chain(i32 mask_allowed, i32 real_frame, i32 rect_x, i32 rect_y, i32 rect_w, i32 rect_h) {
    if (!gl_has_context()) {
        post_fx.mask_ready = false;
        return;
    }
    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    // The part hidden beyond the left or bottom edge is taken off the size: x -10 with width 100
    // becomes x 0 and width 90, before the cut at the far edge.
    ChainCall c{mask_allowed != 0, real_frame != 0, std::max(rect_x, 0), std::max(rect_y, 0), 0, 0, -1};
    c.w = std::min(rect_w + std::min(rect_x, 0), W - c.x0);
    c.h = std::min(rect_h + std::min(rect_y, 0), H - c.y0);
    // Also catches a rectangle wholly outside the window, whose clipped size is zero or negative.
    if (c.w <= 7 || c.h <= 7) {
        post_fx.mask_ready = false;
        return;
    }
    // These four switches and the viewport are put back at the end; blend and stencil functions
    // and the clear colour are not.
    const GLenum caps[4] = {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST};
    GLint enabled[4] = {}, viewport[4] = {};
    for (i32 i = 0; i < 4; ++i) {
        gl.GetIntegerv(caps[i], &enabled[i]);
        gl.Disable(caps[i]);
    }
    gl.GetIntegerv(GL_VIEWPORT, viewport);
    for (i32 slot = 0; slot < POST_SLOTS; ++slot)
        if (slot_on(slot, c.real_frame) && post_effect_load_slot(slot)) run_slot(slot, &c);
    // The source records hold for one present only. mask_valid stays set, so a later generated
    // frame can still use the finished mask texture.
    post_fx.mask_ready = post_fx.wide_mask = false;
    for (i32 i = 0; i < 4; ++i)
        if (enabled[i]) gl.Enable(caps[i]);
    gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.ActiveTexture(GL_TEXTURE0);
}
