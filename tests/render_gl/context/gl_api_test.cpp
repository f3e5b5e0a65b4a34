// The entry-point table, the helpers that make programs and framebuffers,
// the framebuffer-binding wrapper and the swap interval, on a real context.
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_swap.h"
#include "tests/render_gl/gl_fixture.h"

#include <functional>

using gl_test::GlFixture;

namespace {
using GlApiTest = GlFixture;

std::string captured(const std::function<void()>& run) {
    testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
}  // namespace

// A missing optional entry point leaves start-up going; a missing required
// one ends it (ForcedFailuresFallBack).
TEST_F(GlApiTest, MissingOptionalEntryPointsDoNotStopStartUp) {
    for (const char* name : {"glQueryCounter", "glFenceSync", "glDeleteProgram"}) {
        SCOPED_TRACE(name);
        const GlTestSeams seams = {0, false, name, false};
        gl_set_test_seams(&seams);
        std::string out;
        ASSERT_TRUE(start(&out)) << out;
        EXPECT_EQ(out.find("missing"), std::string::npos) << out;
        if (std::string(name) == "glQueryCounter") {
            EXPECT_EQ(gl.QueryCounter, nullptr);
        }
        if (std::string(name) == "glFenceSync") {
            EXPECT_EQ(gl.FenceSync, nullptr);
        }
        EXPECT_NE(gl.BeginQuery, nullptr);
        gl_shutdown();   // without glDeleteProgram the programs die with the context
        EXPECT_FALSE(gl_has_context());
    }
}

TEST_F(GlApiTest, LinkAndFramebufferFailuresPrintTheirLines) {
    ASSERT_TRUE(start());
    // Both stages compile; the vertex stage has no main.
    const char vs[] = "#version 330 core\nvoid helper() { gl_Position = vec4(0.0); }\n";
    const char fs[] = "#version 330 core\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n";
    GLuint program = 1;
    std::string out = captured([&] { program = gl_link_program(vs, fs, false); });
    EXPECT_EQ(program, 0u);
    EXPECT_EQ(out.rfind("corvane: GL program link failed: ", 0), 0u) << out;

    const char bad[] = "#version 330 core\nvoid main() { nope }\n";
    const char good_vs[] = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
    out = captured([&] { program = gl_link_program(good_vs, bad, false); });
    EXPECT_EQ(program, 0u);
    EXPECT_EQ(out.rfind("corvane: GL shader compile failed: ", 0), 0u) << out;
    EXPECT_EQ(out.find("link failed"), std::string::npos) << out;

    GLuint fbo = 0;
    bool ok = true;
    out = captured([&] { ok = gl_create_framebuffer(&fbo, 0, 0); });
    EXPECT_FALSE(ok);
    EXPECT_NE(fbo, 0u);   // kept for the caller to delete
    EXPECT_EQ(gl_last_framebuffer_status(), (GLenum)GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT);
    EXPECT_EQ(out, "corvane: GL FBO incomplete (0x8CD7)\n");
    gl.DeleteFramebuffers(1, &fbo);

    const GLuint t = gl_create_texture(GL_RGBA8, 16, 8, GL_RGBA, GL_UNSIGNED_BYTE);
    out = captured([&] { ok = gl_create_framebuffer(&fbo, t, 0); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "");
    EXPECT_EQ(gl_last_framebuffer_status(), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteTextures(1, &t);
    EXPECT_FALSE(gl_drain_errors());
}

// While the present thread's slot mode is on, binding framebuffer 0 binds
// the slot's framebuffer; other bindings pass through.
TEST_F(GlApiTest, FramebufferBindingWrapperRedirectsTheDefaultFramebuffer) {
    ASSERT_TRUE(start());
    GLint bound = -1;
    gl_set_present_slot_framebuffer(gl_surfaces.copy_scratch_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLuint)bound, gl_surfaces.copy_scratch_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLuint)bound, gl_surfaces.vram_fbo);
    gl_set_present_slot_framebuffer(0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // Loading again does not wrap the wrapper.
    EXPECT_EQ(gl_api_load(nullptr), nullptr);
    gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLuint)bound, gl_surfaces.vram_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlApiTest, EveryRequiredEntryPointLoads) {
    ASSERT_TRUE(start());
    EXPECT_EQ(gl_api_load(nullptr), nullptr);
    i32 required = 0, optional = 0;
#define COUNT_REQUIRED(type, member, name) ++required;
#define COUNT_OPTIONAL(type, member, name) ++optional;
    GL_API_REQUIRED(COUNT_REQUIRED)
    GL_API_OPTIONAL(COUNT_OPTIONAL)
#undef COUNT_REQUIRED
#undef COUNT_OPTIONAL
    EXPECT_EQ(required, GL_API_REQUIRED_COUNT);
    EXPECT_EQ(optional, GL_API_OPTIONAL_COUNT);
}

// The driver here has no adaptive synchronisation: a request of -1 ends as
// 1, stored; 0 is stored as asked. Each request counts a generation.
TEST_F(GlApiTest, RefusedAdaptiveSwapIntervalIsStoredAsOne) {
    set_swap_interval(-1);   // before the context: kept as asked
    EXPECT_EQ(gl_swap_interval(), -1);
    const i32 generation = gl_swap_interval_generation();
    ASSERT_TRUE(start());    // applied when the context is made
    EXPECT_EQ(gl_swap_interval(), 1);
    set_swap_interval(0);
    EXPECT_EQ(gl_swap_interval(), 0);
    set_swap_interval(-1);
    EXPECT_EQ(gl_swap_interval(), 1);
    EXPECT_EQ(gl_swap_interval_generation(), generation + 2);
}
