// The programs built at start-up and their uniforms.
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context_internal.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_shaders.h"
#include "render_gl/surfaces/gl_scale.h"

#include <initializer_list>

namespace {
// Pairs a uniform's name in the shader with the field that receives its location.
struct UniformName {
    GLint* location;
    const char* name;
};

// N comes from the braced list at the call, so no count has to be kept in step. Without a program
// each location becomes -1, which is also what GL answers for a name the program does not use.
// Setting a uniform at -1 is silently ignored, so callers need not check.
template <size_t N>
void look_up(GLuint program, const UniformName (&names)[N]) {
    for (const UniformName& u : names) *u.location = program ? gl.GetUniformLocation(program, u.name) : -1;
}

// Sets only the edge clamping; the texture has no storage yet and keeps GL's default filters until
// it is used. It stays bound on the active unit.
GLuint clamped_texture() {
    GLuint t = 0;
    gl.GenTextures(1, &t);
    gl.BindTexture(GL_TEXTURE_2D, t);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Sets uniforms of `program` and restores the program that was current.
template <typename F>
void with_program(GLuint program, F set) {
    // Uniform calls act on the current program, hence the switch. Asking GL for the previous one
    // keeps this correct whoever bound it.
    GLint previous = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &previous);
    gl.UseProgram(program);
    set();
    gl.UseProgram((GLuint)previous);
}
}  // namespace

// Stops at the first program that fails to link, so the log names only that one and the later
// fields are not filled in.
bool gl_build_present_programs() {
    GlObjects& o = gl_objects;
    o.present_texture = clamped_texture();
    // The low two bits of k choose the filter and k from 4 up chooses the bare set: k = 1 fills
    // present_variants[1], k = 6 fills present_bare[2].
    for (int k = 0; k < 8; ++k) {
        const int filter = k & 3;
        const bool bare = k >= 4;
        const GLuint program =
            gl_link_program(k_vs_fullscreen_uv, gl_present_fragment_source(filter, bare).c_str(), false);
        if (!program) return false;
        (bare ? o.present_bare : o.present_variants)[filter] = program;
        GlPresentUniforms& p = (bare ? o.present_bare_u : o.present_variant_u)[filter];
        look_up(program, {{&p.tex, "u_tex"}, {&p.uv_rect, "u_uv_rect"}, {&p.tex_size, "u_tex_size"},
                          {&p.sharp_scale, "u_sharp_scale"}, {&p.sharp, "u_sharp"}, {&p.gamma, "u_gamma"},
                          {&p.chroma, "u_chroma"}, {&p.scanline, "u_scanline"},
                          {&p.scanline_strength, "u_scanline_strength"}, {&p.scanline_lines, "u_scanline_lines"},
                          {&p.scanline_scale, "u_scanline_scale"}});
    }
    // The same GL name under two fields, not a second program: it may be deleted only once, which
    // is why gl_release_objects lists variants 1 to 3 and present_program.
    o.present_program = o.present_variants[0];
    o.present_u = o.present_variant_u[0];
    o.blend_program = gl_link_program(k_vs_fullscreen_uv, k_fs_blend, false);
    if (!o.blend_program) return false;
    gl.GenVertexArrays(1, &o.present_vao);
    GlBlendUniforms& b = o.blend_u;
    look_up(o.blend_program, {{&b.scanline, "u_scanline"}, {&b.scanline_strength, "u_scanline_strength"},
                              {&b.scanline_lines, "u_scanline_lines"}, {&b.scanline_scale, "u_scanline_scale"},
                              {&b.prev, "u_prev"}, {&b.curr, "u_curr"}, {&b.alpha, "u_alpha"},
                              {&b.uv_rect, "u_uv_rect"}, {&b.blend_mode, "u_blend_mode"}, {&b.gamma, "u_gamma"}});
    for (GLuint& t : o.present_history_textures) t = clamped_texture();
    return true;
}

// Links all six before judging, so one run prints the log of each that fails.
bool gl_build_draw_programs(const char* broken_fragment) {
    GlObjects& o = gl_objects;
    o.color_program = gl_link_program(k_vs_color, k_fs_color, false);
    // The only dual-source program here: its fragment stage also writes a blend factor.
    o.textured_program = gl_link_program(k_vs_textured, k_fs_textured, true);
    // The replacement reaches the copy program alone; the wide copy below shares the normal
    // fragment source and still links.
    o.copy_program = gl_link_program(k_vs_native, broken_fragment ? broken_fragment : k_fs_texel_copy, false);
    o.wide_copy_program = gl_link_program(k_vs_wide, k_fs_texel_copy, false);
    o.hr_to_raw_program = gl_link_program(k_vs_fullscreen, k_fs_pack15, false);
    o.stencil_program = gl_link_program(k_vs_fullscreen, k_fs_stencil_tile, false);
    return o.color_program && o.textured_program && o.copy_program && o.wide_copy_program && o.hr_to_raw_program &&
           o.stencil_program;
}

// Run after gl_build_draw_programs, since the locations are looked up in the linked programs. The
// shifts are stored before the uniforms are set because gl_set_draw_scale_uniforms reads
// `shift_surface`. No program is current on return.
void gl_init_draw_uniforms(i32 surface_scale, i32 effective_scale) {
    GlObjects& o = gl_objects;
    GlTexturedUniforms& t = o.textured_u;
    look_up(o.textured_program, {{&t.vram, "u_vram"}, {&t.palette, "u_palette"}, {&t.semipass, "u_semipass"},
                                 {&t.semimode, "u_semimode"}, {&t.maskset, "u_maskset"}, {&t.aniso, "u_aniso"},
                                 {&t.hd_texture, "u_hd_texture"}, {&t.bcls, "u_bcls"}, {&t.xoff, "u_xoff"},
                                 {&t.xhalf, "u_xhalf"}, {&t.xscale, "u_xscale"}, {&t.xcenter, "u_xcenter"},
                                 {&t.shift, "u_shift"}, {&t.zbias, "u_zbias"}, {&t.scale, "u_scale"}});
    GlColorUniforms& c = o.color_u;
    look_up(o.color_program, {{&c.bcls, "u_bcls"}, {&c.badd, "u_badd"}, {&c.xoff, "u_xoff"}, {&c.xhalf, "u_xhalf"},
                              {&c.xscale, "u_xscale"}, {&c.xcenter, "u_xcenter"}, {&c.shift, "u_shift"},
                              {&c.zbias, "u_zbias"}, {&c.scale, "u_scale"}});
    // The draw options look these up again when they first apply.
    t.dither = t.accurate = c.dither = c.accurate = -1;
    // Both copy programs share one struct type and one list of names; a name that one of them
    // lacks simply gets -1 there.
    for (GlCopyUniforms* u : {&o.copy_u, &o.wide_copy_u}) {
        const GLuint program = u == &o.copy_u ? o.copy_program : o.wide_copy_program;
        look_up(program, {{&u->src, "u_src"}, {&u->stp_pass, "u_stp_pass"}, {&u->maskset, "u_maskset"},
                          {&u->src_div, "u_src_div"}, {&u->src_off, "u_src_off"}, {&u->shift, "u_shift"},
                          {&u->xoff, "u_xoff"}, {&u->xhalf, "u_xhalf"}});
    }
    look_up(o.hr_to_raw_program, {{&o.hr_to_raw_u.hr, "u_hr"}, {&o.hr_to_raw_u.scale, "u_scale"}});
    look_up(o.stencil_program, {{&o.stencil_u.src, "u_src"}, {&o.stencil_u.off, "u_off"}});

    o.shift_surface = gl_u_shift(surface_scale);
    // Only stored here; the uniforms below start with the surface shift.
    o.shift_effective = gl_u_shift(effective_scale);
    // Locations belong to one program, so the same uniform may sit at a different number in each
    // and has to be picked per program.
    for (GLuint program : {o.color_program, o.textured_program}) {
        const GLint xscale = program == o.color_program ? c.xscale : t.xscale;
        const GLint xcenter = program == o.color_program ? c.xcenter : t.xcenter;
        const GLint shift = program == o.color_program ? c.shift : t.shift;
        const GLint xoff = program == o.color_program ? c.xoff : t.xoff;
        const GLint xhalf = program == o.color_program ? c.xhalf : t.xhalf;
        with_program(program, [&] {
            // Uniforms without an initialiser start at 0 after linking, so the horizontal scale
            // needs this explicit 1.
            gl.Uniform1f(xscale, 1.0f);
            gl.Uniform1f(xcenter, 0.0f);
            gl.Uniform1f(shift, o.shift_surface);
            gl.Uniform1f(xoff, 0.0f);
            gl.Uniform1f(xhalf, 512.0f);
        });
    }
    gl_set_draw_scale_uniforms(surface_scale);
    // The helpers above put back whatever program was current before; this drops that one too.
    gl.UseProgram(0);
}

// `scale` sets only u_scale; the shift comes from `shift_surface` as it stands. Calling this with
// 4 while that field still holds the value for 2 would give the programs a scale and a shift that
// disagree. Each block saves and restores the current program, so this can be called between
// draws.
void gl_set_draw_scale_uniforms(i32 scale) {
    GlObjects& o = gl_objects;
    with_program(o.color_program, [&] {
        gl.Uniform1f(o.color_u.shift, o.shift_surface);
        gl.Uniform1i(o.color_u.scale, scale);
    });
    with_program(o.textured_program, [&] {
        gl.Uniform1f(o.textured_u.shift, o.shift_surface);
        gl.Uniform1i(o.textured_u.scale, scale);
    });
    // The copy program takes the shift alone; it has no scale location to set.
    with_program(o.copy_program, [&] { gl.Uniform1f(o.copy_u.shift, o.shift_surface); });
}

// Needs the `gl` table still loaded when `with_context` is true, so it has to run before
// gl_api_clear. Without a context no GL call is made and the names are just dropped.
void gl_release_objects(bool with_context) {
    GlObjects& o = gl_objects;
    if (with_context) {
        // DeleteProgram is an optional entry point and may be null; the array, buffer and texture
        // deletions below are required ones and need no check.
        if (gl.DeleteProgram) {
            for (GLuint p : {o.present_variants[1], o.present_variants[2], o.present_variants[3], o.present_program,
                             o.blend_program, o.color_program, o.textured_program, o.copy_program,
                             o.wide_copy_program, o.hr_to_raw_program, o.stencil_program})
                if (p) gl.DeleteProgram(p);
            for (GLuint p : o.present_bare)
                if (p) gl.DeleteProgram(p);
        }
        // Names that were never made are 0, which GL ignores in these deletions, so a partly built
        // set can be released as well. The counts passed must match the arrays.
        const GLuint arrays[] = {o.color_vao, o.textured_vao, o.position_vao, o.empty_vao, o.present_vao};
        gl.DeleteVertexArrays(5, arrays);
        const GLuint buffers[] = {o.color_vbo, o.textured_vbo, o.position_vbo};
        gl.DeleteBuffers(3, buffers);
        gl.DeleteTextures(1, &o.present_texture);
        gl.DeleteTextures(3, o.present_history_textures);
    }
    // Clears locations and shifts along with the names, so a second call finds only zeros and
    // deletes nothing twice.
    o = GlObjects{};
}
