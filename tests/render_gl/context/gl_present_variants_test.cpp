// The present program's per-filter variants draw exactly what the single
// program that chooses its filter by u_sharp at run time draws: for every
// filter, a 320x240 display area of a VRAM surface at 1x and at 2x
// presented into 640x480, with chroma smoothing and scanlines off and on,
// the window pictures are bit-identical. The bare variants (no chroma,
// scanline or gamma stage) draw what the single program draws with those
// stages off and gamma 1.
#include <random>
#include <vector>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_shaders.h"
#include "tests/render_gl/gl_fixture.h"

using namespace gl_test;

namespace {
using GlPresentVariants = GlFixture;

struct Draw {
    i32 scale;
    bool chroma, scanline;
    float gamma = 1.2f;
};

// One present of the display area (0, 0, 320, 240) of a surface at the
// scale into the whole 640x480 window, as the display present sets it up.
std::vector<u32> present_with(GLuint program, i32 sharp, GLuint texture, const Draw& d) {
    auto at = [&](const char* name) { return gl.GetUniformLocation(program, name); };
    const float tw = 1024.0f, th = 512.0f, s = (float)d.scale;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, 640, 480);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.UseProgram(program);
    gl.Uniform1i(at("u_tex"), 0);
    gl.Uniform1i(at("u_sharp"), sharp);
    gl.Uniform1f(at("u_gamma"), d.gamma);
    gl.Uniform1i(at("u_chroma"), d.chroma ? 1 : 0);
    gl.Uniform1i(at("u_scanline"), d.scanline ? 1 : 0);
    gl.Uniform1f(at("u_scanline_strength"), 0.6f);
    gl.Uniform1f(at("u_scanline_lines"), th);
    gl.Uniform1f(at("u_scanline_scale"), 2.0f);
    gl.Uniform2f(at("u_tex_size"), tw * s, th * s);
    gl.Uniform2f(at("u_sharp_scale"), 640.0f / (s * 320.0f), 480.0f / (s * 240.0f));
    const float k = 0.5f / s;
    gl.Uniform4f(at("u_uv_rect"), k / tw, k / th, (320.0f - k) / tw, (240.0f - k) / th);
    gl.BindVertexArray(gl_objects.present_vao);
    gl.DrawArrays(GL_TRIANGLES, 0, 3);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    std::vector<u32> pixels(640 * 480);
    gl.ReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
}  // namespace

// `check` gets the single program and, for each scale, a texture of
// random texels over the whole surface.
template <class F>
void with_random_surfaces(F check) {
    const GLuint single = gl_link_program(k_vs_fullscreen_uv, k_fs_present, false);
    ASSERT_NE(single, 0u);
    std::mt19937 rng(5);
    for (i32 scale : {1, 2}) {
        std::vector<u32> texels((size_t)1024 * scale * 512 * scale);
        for (u32& t : texels) t = rng();
        const GLuint texture = gl_create_texture(GL_RGBA8, 1024 * scale, 512 * scale, GL_RGBA, GL_UNSIGNED_BYTE);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024 * scale, 512 * scale, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        check(single, scale, texture);
        gl.DeleteTextures(1, &texture);
    }
    gl.DeleteProgram(single);
}

size_t differing(const std::vector<u32>& a, const std::vector<u32>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST_F(GlPresentVariants, EachVariantDrawsWhatTheSingleProgramDraws) {
    gl_set_scale(2);
    std::string out;
    ASSERT_TRUE(start(&out)) << out;
    with_random_surfaces([](GLuint single, i32 scale, GLuint texture) {
        for (i32 filter = 0; filter < 4; ++filter)
            for (const Draw d : {Draw{scale, false, false}, Draw{scale, true, true}}) {
                SCOPED_TRACE("filter " + std::to_string(filter) + " at " + std::to_string(scale) + "x" +
                             (d.chroma ? " with chroma and scanlines" : ""));
                const std::vector<u32> want = present_with(single, filter, texture, d);
                const std::vector<u32> got = present_with(gl_objects.present_variants[filter], filter, texture, d);
                EXPECT_EQ(differing(got, want), 0u);
            }
    });
}

TEST_F(GlPresentVariants, EachBareVariantDrawsWhatTheSingleProgramDrawsWithNoStage) {
    gl_set_scale(2);
    std::string out;
    ASSERT_TRUE(start(&out)) << out;
    with_random_surfaces([](GLuint single, i32 scale, GLuint texture) {
        for (i32 filter = 0; filter < 4; ++filter) {
            SCOPED_TRACE("filter " + std::to_string(filter) + " at " + std::to_string(scale) + "x");
            const Draw d{scale, false, false, 1.0f};
            ASSERT_NE(gl_objects.present_bare[filter], 0u);
            const std::vector<u32> want = present_with(single, filter, texture, d);
            const std::vector<u32> got = present_with(gl_objects.present_bare[filter], filter, texture, d);
            EXPECT_EQ(differing(got, want), 0u);
        }
    });
}
