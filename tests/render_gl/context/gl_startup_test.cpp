// Start-up and shutdown of the OpenGL pipeline on a real context: the
// lines it prints, the objects and surfaces it leaves, the scale report,
// the forced failures (each ends in the fallback line with no context
// left), the swap interval and shutdown with and without a context.
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_swap.h"
#include "tests/render_gl/gl_fixture.h"

using gl_test::GlFixture;

namespace {
const char k_fallback[] = "corvane: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n";

// Lines appear in this order (others may come between them).
testing::AssertionResult in_order(const std::string& text, std::initializer_list<std::string> lines) {
    size_t at = 0;
    for (const std::string& l : lines) {
        const size_t found = text.find(l, at);
        if (found == std::string::npos) return testing::AssertionFailure() << "missing: " << l << "\nin:\n" << text;
        at = found + l.size();
    }
    return testing::AssertionSuccess();
}

GLint bound_framebuffer() {
    GLint fbo = -1;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    return fbo;
}

using GlStartup = GlFixture;
}  // namespace

TEST_F(GlStartup, StartsAtOneXAndShutsDown) {
    std::string out;
    ASSERT_TRUE(start(&out)) << out;
    EXPECT_TRUE(in_order(out, {"corvane: OpenGL context created (3.3", ")\n",
                               "corvane: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, "
                               "GPU copy/upload)\n",
                               "corvane: GL textured batching = LLE\n"}));
    EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
    EXPECT_TRUE(gl_pipeline_ready());
    EXPECT_TRUE(gl_has_context());

    const GlObjects& o = gl_objects;
    for (GLuint p : {o.present_program, o.blend_program, o.color_program, o.textured_program, o.copy_program,
                     o.wide_copy_program, o.hr_to_raw_program, o.stencil_program})
        EXPECT_NE(p, 0u);
    for (GLuint a : {o.color_vao, o.textured_vao, o.position_vao, o.empty_vao, o.present_vao, o.present_texture})
        EXPECT_NE(a, 0u);
    EXPECT_FLOAT_EQ(o.shift_surface, 0.484375f);
    const GlSurfaces& g = gl_surfaces;
    for (GLuint n : {g.vram_upload_texture, g.vram_raw_texture, g.vram_raw_fbo, g.vram_color_texture,
                     g.vram_depth_stencil, g.vram_fbo, g.copy_scratch_texture, g.copy_scratch_fbo})
        EXPECT_NE(n, 0u);
    EXPECT_EQ(g.copy_scratch_width, 1024);
    EXPECT_EQ(g.copy_scratch_height, 512);
    EXPECT_EQ(g.hires_copy_scratch_texture, 0u);   // window mode only
    EXPECT_NE(g.upload_staging, nullptr);
    EXPECT_EQ(bound_framebuffer(), 0);

    // The surface starts cleared: colour and mask bit 0.
    gl.BindFramebuffer(GL_FRAMEBUFFER, g.vram_fbo);
    u32 pixels[4] = {1, 1, 1, 1};
    gl.ReadPixels(100, 200, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    for (u32 p : pixels) EXPECT_EQ(p, 0u);

    GlScaleInfo info{};
    ASSERT_EQ(scale_info(&info), 1);
    EXPECT_EQ(info.requested, 1);
    EXPECT_EQ(info.effective, 1);
    EXPECT_EQ(info.surface_scale, 1);
    EXPECT_EQ(info.surface_width, 1024);
    EXPECT_EQ(info.surface_height, 512);
    EXPECT_EQ(info.drawable_width, 640);
    EXPECT_EQ(info.drawable_height, 480);
    EXPECT_GT(info.gpu_max_dim, 0);
    EXPECT_EQ(info.budget_mib, 2048);
    EXPECT_EQ(info.retries, 0);
    EXPECT_EQ(info.clamp_reasons, 0);
    EXPECT_EQ(info.hires_window, 0);
    EXPECT_EQ(info.tile_count, 0);
    EXPECT_EQ(info.dynres_levels, 0);

    gl_shutdown();
    EXPECT_FALSE(gl_pipeline_ready());
    EXPECT_FALSE(gl_has_context());
    EXPECT_EQ(gl_objects.present_program, 0u);
    EXPECT_EQ(gl_surfaces.vram_fbo, 0u);
    EXPECT_EQ(gl_surfaces.upload_staging, nullptr);
    EXPECT_EQ(gl.CreateShader, nullptr);
    EXPECT_EQ(scale_info(&info), 0);
    EXPECT_EQ(info.effective, 0);
    EXPECT_EQ(info.surface_width, 0);
    EXPECT_EQ(info.drawable_width, 0);
    gl_shutdown();   // again, without a context
    EXPECT_FALSE(gl_has_context());
}

TEST_F(GlStartup, ScaleInfoBeforeStartUp) {
    gl_set_scale(3);
    GlScaleInfo info;
    info.surface_width = 77;
    EXPECT_EQ(scale_info(&info), 0);
    EXPECT_EQ(info.requested, 3);
    EXPECT_EQ(info.effective, 0);
    EXPECT_EQ(info.surface_width, 0);
    EXPECT_EQ(info.surface_height, 0);
    EXPECT_EQ(info.surface_scale, 0);
    EXPECT_EQ(info.drawable_width, 0);
    EXPECT_EQ(scale_info(nullptr), 0);
    // Until start-up decides, slot 2 answers the request.
    EXPECT_EQ(gl_get_scale(), 3u);
}

// The surfaces at 4x fail; the loop goes on at 3x, where the copy scratch
// is 2048 wide and 3 x 512 high.
TEST_F(GlStartup, AllocationFailureRetriesOneScaleLower) {
    gl_set_scale(4);
    const GlTestSeams seams = {4, false, nullptr, false};
    gl_set_test_seams(&seams);
    std::string out;
    ASSERT_TRUE(start(&out)) << out;
    EXPECT_TRUE(in_order(out, {"corvane: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n",
                               "corvane: GL GPU pipeline ready (internal scale 3x, "}));
    EXPECT_EQ(gl_surfaces.copy_scratch_width, 2048);
    EXPECT_EQ(gl_surfaces.copy_scratch_height, 1536);
    GlScaleInfo info{};
    ASSERT_EQ(scale_info(&info), 1);
    EXPECT_EQ(info.requested, 4);
    EXPECT_EQ(info.effective, 3);
    EXPECT_EQ(info.surface_scale, 3);
    EXPECT_EQ(info.retries, 1);
    EXPECT_EQ(info.surface_width, 3072);
    EXPECT_EQ(info.surface_height, 1536);
    EXPECT_EQ(gl_get_scale(), 3u);
    EXPECT_FLOAT_EQ(gl_objects.shift_surface, 0.5f / 3 - 1.0f / 64);
}

// u_shift is 0.5 / scale - 1/64: 0.234375 at 2x.
TEST_F(GlStartup, TwoXShiftsByItsHalfPixel) {
    gl_set_scale(2);
    ASSERT_TRUE(start());
    EXPECT_FLOAT_EQ(gl_objects.shift_surface, 0.234375f);
    EXPECT_FLOAT_EQ(gl_objects.shift_effective, 0.234375f);
    EXPECT_EQ(gl_surfaces.copy_scratch_width, 2048);
    EXPECT_EQ(gl_surfaces.copy_scratch_height, 1024);
}

// A low dimension limit and a high request: VRAM stays at 1x and the
// displayed area is drawn at 8x, with the high-resolution copy scratch.
TEST_F(GlStartup, HighResolutionWindowKeepsVramAtOneX) {
    runtime_switches.gl_max_dim = "4096";
    gl_set_scale(8);
    std::string out;
    ASSERT_TRUE(start(&out)) << out;
    EXPECT_TRUE(in_order(out, {"corvane: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture "
                               "4096, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 8x "
                               "(high-resolution window)\n",
                               "corvane: GL GPU pipeline ready (internal scale 8x windowed, "}));
    GlScaleInfo info{};
    ASSERT_EQ(scale_info(&info), 1);
    EXPECT_EQ(info.effective, 8);
    EXPECT_EQ(info.surface_scale, 1);
    EXPECT_EQ(info.surface_width, 1024);
    EXPECT_EQ(info.hires_window, 1);
    EXPECT_EQ(info.max_scale, 8);
    EXPECT_EQ(info.gpu_max_dim, 4096);
    EXPECT_NE(gl_surfaces.hires_copy_scratch_fbo, 0u);
    EXPECT_EQ(gl_surfaces.hires_copy_scratch_width, 64);
    EXPECT_FLOAT_EQ(gl_objects.shift_surface, 0.484375f);
    EXPECT_FLOAT_EQ(gl_objects.shift_effective, 0.5f / 8 - 1.0f / 64);

    // The same with the window switched off: the full surface clamped to 4x.
    gl_shutdown();
    runtime_switches.gl_hires_window = "0";
    runtime_switches.gl_vram_budget_mb = "12a";   // unusable: the default
    ASSERT_TRUE(start(&out)) << out;
    EXPECT_TRUE(in_order(out, {"corvane: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, "
                               "budget 2048 MiB)\n",
                               "corvane: GL GPU pipeline ready (internal scale 4x, "}));
    ASSERT_EQ(scale_info(&info), 1);
    EXPECT_EQ(info.effective, 4);
    EXPECT_EQ(info.clamp_reasons, 1);
    EXPECT_EQ(info.hires_window, 0);
    EXPECT_EQ(info.budget_mib, 2048);
}

// Every forced failure prints its line, then the fallback line, and leaves
// no context and no pipeline.
TEST_F(GlStartup, ForcedFailuresFallBack) {
    const struct {
        const char* what;
        GlTestSeams seams;
        i32 scale;
        const char* line;
    } cases[] = {
        {"missing required entry point", {0, false, "glBlitFramebuffer", false}, 1,
         "corvane: GL entry point glBlitFramebuffer missing\n"},
        {"missing 1.1 entry point", {0, false, "glGetString", false}, 1, "corvane: OpenGL context created (?)\n"},
        {"compile error", {0, false, nullptr, true}, 1, "corvane: GL shader compile failed: "},
        {"incomplete raw framebuffer", {0, true, nullptr, false}, 1, "corvane: GL FBO incomplete (0x8CD7)\n"},
        {"no scale left", {1, false, nullptr, false}, 1, "corvane: OpenGL context created ("},
        {"no scale left after a retry", {1, false, nullptr, false}, 2,
         "corvane: GL hr surface 2048x1024 (2x) failed to allocate; retrying at 1x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl_set_test_seams(&c.seams);
        gl_set_scale(c.scale);
        std::string out;
        EXPECT_FALSE(start(&out));
        EXPECT_TRUE(in_order(out, {c.line, k_fallback}));
        EXPECT_EQ(out.find("pipeline ready"), std::string::npos) << out;
        EXPECT_FALSE(gl_has_context());
        EXPECT_FALSE(gl_pipeline_ready());
        GlScaleInfo info{};
        EXPECT_EQ(scale_info(&info), 0);
        gl_shutdown();   // after a failure, without a context
    }
}
