// The post-effect chain on a real OpenGL context (the renderer tests'
// hidden 640x480 window): a user preset over a known picture, the broken
// and the failing preset, bloom confined to the mask of stencil bit 1,
// FXAA over a flat picture, small rectangles, a mask-using preset waiting
// for a mask, generated frames reusing targets; and the settings
// (PSX_BLOOM, gl_set_post_aa) without a context.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/env.h"
#include "present/effects/post_effects.h"
#include "present/framegen/framegen_generate.h"
#include "present/framegen/framegen_surfaces.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/gl_options.h"
#include "render_gl/gl_bloom_sources.h"
#include "render_gl/post/gl_post.h"
#include "tests/present/effects/post_effect_window.h"
#include "tests/render_gl/gl_fixture.h"

namespace {
using post_test::H;
using post_test::read_window;
using post_test::W;

// Puts an RGBA picture (bottom row first) into the window.
void fill_window(const std::vector<u8>& px) {
    // The bytes travel through a temporary texture and an unscaled nearest blit, so they land in
    // the window unfiltered. px must hold W * H * 4 bytes, as the upload reads that many. A failed
    // assertion here leaves just this helper, and the calling test runs on.
    GLuint texture = gl_create_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    GLuint fb = 0;
    ASSERT_TRUE(gl_create_framebuffer(&fb, texture, 0));
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.BlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &fb);
    gl.DeleteTextures(1, &texture);
}

std::vector<u8> random_picture(u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> px((size_t)W * H * 4);
    // The fourth byte of a pixel is alpha, kept at 255 without drawing from the generator. The
    // same seed gives the same picture on each run.
    for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : (u8)(rng() & 0xFF);
    return px;
}

std::vector<u8> flat_picture(u8 r, u8 g, u8 b) {
    std::vector<u8> px((size_t)W * H * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    return px;
}

// Counts pixels whose colour differs, inside and outside a rectangle.
struct Diff {
    int inside = 0, outside = 0;
};
// The rectangle is half open and counted from the bottom row, like the pictures; alpha is ignored.
// An empty rectangle such as 0, 0, 0, 0 makes every difference count as outside, which is how
// tests ask whether anything changed.
Diff compare(const std::vector<u8>& a, const std::vector<u8>& b, i32 x0, i32 y0, i32 x1, i32 y1) {
    Diff d;
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x) {
            const size_t i = ((size_t)y * W + x) * 4;
            if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
            (x >= x0 && x < x1 && y >= y0 && y < y1 ? d.inside : d.outside)++;
        }
    return d;
}

// A bare shader body: o, v_uv and u_tex are used without being declared, and u_tex is the name the
// presets' input lines give to the source picture.
const char k_invert[] = "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n";

// Gives a test a running renderer, a chain in its reset state with anti-aliasing off, and a
// directory of its own for presets and shaders.
class PostChain : public gl_test::GlFixture {
  protected:
    void SetUp() override {
        // The variables are cleared before anything starts because a preset or strength from the
        // environment overrides what a test sets.
        env_unset("PSX_POST_SHADER");
        env_unset("PSX_BLOOM");
        GlFixture::SetUp();
        ASSERT_TRUE(start());
        post_effect_reset();
        gl_set_post_aa(0);
        // Process id and test name together keep the directories of test processes running at the
        // same time apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("post_chain_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        post_effect_reset();
        gl_set_post_aa(0);
        GlFixture::TearDown();
        std::filesystem::remove_all(dir_);
        // Cleared again so that a value set during a test doesn't leak into later tests of the
        // same process.
        env_unset("PSX_POST_SHADER");
        env_unset("PSX_BLOOM");
    }
    std::string write(const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is handed out. Binary mode keeps the line ends as written.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    // The chain with its output captured.
    std::string chain(i32 mask_allowed, i32 real_frame, i32 x, i32 y, i32 w, i32 h) {
        // Capturing the output lets a test demand an empty string, which proves that a run
        // reported nothing.
        testing::internal::CaptureStdout();
        post_effect_chain(mask_allowed, real_frame, x, y, w, h);
        return testing::internal::GetCapturedStdout();
    }
    std::string set_user(const std::string& path) {
        testing::internal::CaptureStdout();
        post_shader(path.c_str());
        return testing::internal::GetCapturedStdout();
    }
    // Stencil bit 1 (the bloom sources) over VRAM pixels [x0, x1) x [y0, y1).
    void mark_vram(i32 x0, i32 y0, i32 x1, i32 y1) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, gl_surfaces.vram_fbo);
        gl.Enable(GL_SCISSOR_TEST);
        // Clears obey the scissor box, which is given as origin and size: (100, 50)-(200, 150)
        // becomes 100, 50, 100, 100. Stencil values outside it stay as they were.
        gl.Scissor(x0, y0, x1 - x0, y1 - y0);
        gl.StencilMask(0xFF);
        // The value 2 has just bit 1 set. With the full write mask above, the other stencil bits
        // inside the rectangle become 0.
        gl.ClearStencil(2);
        gl.Clear(GL_STENCIL_BUFFER_BIT);
        // The scissor must go off again, since it would also clip the blits and clears that
        // follow.
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    std::filesystem::path dir_;
};

TEST_F(PostChain, AUserPresetInvertsTheRectangleOnly) {
    write("invert.glsl", k_invert);
    const std::string path = write("invert.pfx", "pfx 1\npass inv\n  shader invert.glsl\n  input u_tex source\n");
    EXPECT_EQ(set_user(path), "corvane: post shader '" + path + "' (1 passes)\n");
    const std::vector<u8> before = random_picture(1);
    fill_window(before);
    // x 80 and width 480 cover columns 80 to 559, leaving 80 untouched columns on both sides to
    // show that the effect keeps to its rectangle.
    EXPECT_EQ(chain(1, 1, 80, 0, 480, 480), "");
    const std::vector<u8> after = read_window();
    int wrong = 0;
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t i = ((size_t)y * W + x) * 4 + c;
                const int want = x >= 80 && x < 560 ? 255 - before[i] : before[i];
                // One step of difference is tolerated for rounding between bytes and shader
                // floats. A byte of 200 should come back as 55, and 54 or 56 also pass.
                wrong += std::abs(want - after[i]) > 1;
            }
    EXPECT_EQ(wrong, 0);
    // A rectangle of 7 pixels or less in either direction runs no effect.
    fill_window(before);
    chain(1, 1, 0, 0, 7, 480);
    chain(1, 1, 0, 0, 640, 7);
    chain(1, 1, 635, 0, 100, 480);   // clipped to 5 columns
    EXPECT_EQ(compare(before, read_window(), 0, 0, 0, 0).outside, 0);
}

TEST_F(PostChain, ARestartedPipelineMakesTheProgramsAgain) {
    present_install_renderer_hooks();
    write("invert.glsl", k_invert);
    set_user(write("invert.pfx", "pfx 1\npass inv\nshader invert.glsl\ninput u_tex source\n"));
    // This first run uses the preset in the old context, whose GL objects do not outlive the
    // shutdown below. The preset isn't set again after the restart, so an inverted picture shows
    // that the setting survived and its program was rebuilt.
    chain(1, 1, 0, 0, W, H);
    gl_shutdown();
    ASSERT_TRUE(start());
    const std::vector<u8> before = flat_picture(10, 20, 30);
    fill_window(before);
    EXPECT_EQ(chain(1, 1, 0, 0, W, H), "");
    const std::vector<u8> px = read_window();
    // Inverted from (10, 20, 30): red is 255 - 10 = 245 and blue is 255 - 30 = 225.
    EXPECT_EQ(px[0], 245);
    EXPECT_EQ(px[2], 225);
    // The hooks are process-wide, so they are taken out before the next test.
    gl_install_present_hooks(nullptr);
}

TEST_F(PostChain, ABrokenPresetIsReportedOnceAndThePictureStaysPlain) {
    const std::string path = write("broken.pfx", "pfx 1\npass a\n  scale 9\n");
    EXPECT_EQ(set_user(path), "corvane: post effect '" + path + "' not loaded: line 3: scale must be in (0, 4]\n");
    const std::vector<u8> before = random_picture(2);
    fill_window(before);
    EXPECT_EQ(chain(1, 1, 0, 0, W, H), "");
    EXPECT_EQ(chain(1, 1, 0, 0, W, H), "");
    EXPECT_EQ(compare(before, read_window(), 0, 0, 0, 0).outside, 0);
    EXPECT_TRUE(post_effect_view().failed[POST_SLOT_USER]);
    // A new name resets the slot.
    write("invert.glsl", k_invert);
    const std::string good = write("good.pfx", "pfx 1\npass inv\nshader invert.glsl\ninput u_tex source\n");
    EXPECT_EQ(set_user(good), "corvane: post shader '" + good + "' (1 passes)\n");
}

TEST_F(PostChain, APassThatDoesNotCompileTurnsItsSlotOff) {
    write("invert.glsl", k_invert);
    write("bad.glsl", "void main() { o = not_a_function(); }\n");
    // The first pass is valid and the second isn't, so the test shows that one bad pass disables
    // the whole preset rather than leaving a half-finished picture.
    const std::string path = write("two.pfx",
                                   "pfx 1\npass first\nshader invert.glsl\ninput u_tex source\nscale 0.5\n"
                                   "pass second\nshader bad.glsl\ninput u_tex previous\n");
    set_user(path);
    const std::vector<u8> before = random_picture(3);
    fill_window(before);
    const std::string out = chain(1, 1, 0, 0, W, H);
    // The message carries no more than the first 31 characters of the path, hence the substr. It
    // is searched for instead of compared whole, so other output around it doesn't matter.
    EXPECT_NE(out.find("corvane: post effect '" + path.substr(0, 31) + "' pass 'second' did not compile; effect off\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(post_effect_view().failed[POST_SLOT_USER]);
    EXPECT_EQ(compare(before, read_window(), 0, 0, 0, 0).outside, 0);
    EXPECT_EQ(chain(1, 1, 0, 0, W, H), "");   // off for the run: nothing compiles again
}

TEST_F(PostChain, BloomChangesOnlyPixelsInsideTheMask) {
    EXPECT_EQ(set_bloom(1.0f), 1);
    EXPECT_TRUE(gl_bloom_marking());
    // The display is VRAM (0, 0)-(320, 240) shown 2x over the window; the
    // sources cover VRAM (100, 50)-(200, 150): window columns 200..400 and,
    // rows flipped, window rows 180..380 from the bottom.
    mark_vram(100, 50, 200, 150);
    const std::vector<u8> before = random_picture(4);
    fill_window(before);
    present_set_mask_source(gl_surfaces.vram_fbo, gl_surfaces.vram_color_texture, 1024.0f, 512.0f, 0, 0, 320, 240);
    EXPECT_TRUE(post_effect_view().mask_ready);
    EXPECT_EQ(chain(1, 1, 0, 0, W, H), "");
    // The run uses up the ready mask source and leaves a valid mask behind, which later frames can
    // use without a new source.
    EXPECT_FALSE(post_effect_view().mask_ready);
    EXPECT_TRUE(post_effect_view().mask_valid);
    const Diff d = compare(before, read_window(), 200, 180, 400, 380);
    EXPECT_EQ(d.outside, 0);
    // The marked area is 200 x 200 = 40000 window pixels, so more than half of them must change.
    EXPECT_GT(d.inside, 20000);
    // Without bloom the chain is not wanted at all.
    set_bloom(0.0f);
    EXPECT_FALSE(post_effect_wanted());
    EXPECT_FALSE(gl_bloom_marking());
}

TEST_F(PostChain, GeneratedFramesReuseTheGlowAndTheBlendPresentTheMask) {
    // 2.0 is the upper limit of the strength, which makes the glow easy to tell from black.
    set_bloom(2.0f);
    mark_vram(0, 0, 320, 240);
    fill_window(flat_picture(250, 250, 250));
    present_set_mask_source(gl_surfaces.vram_fbo, gl_surfaces.vram_color_texture, 1024.0f, 512.0f, 0, 0, 320, 240);
    chain(1, 1, 0, 0, W, H);
    // A generated frame of a black picture still shows the real frame's
    // glow: the bright and blur passes keep their targets.
    fill_window(flat_picture(0, 0, 0));
    chain(0, 0, 0, 0, W, H);
    std::vector<u8> px = read_window();
    // The red byte of the pixel at column 320, row 240, in the middle of the window and well
    // inside the marked area.
    EXPECT_GT(px[((size_t)240 * W + 320) * 4], 100);
    // A real frame (the blend present: no new mask) recomputes the glow
    // from the black picture: nothing to add.
    fill_window(flat_picture(0, 0, 0));
    chain(0, 1, 0, 0, W, H);
    px = read_window();
    EXPECT_EQ(px[((size_t)240 * W + 320) * 4], 0);
}

// Frame generation's present runs the chain as a generated frame: a black
// in-between picture still shows the real frame's glow.
TEST_F(PostChain, AGeneratedPresentReusesTheRealFramesGlow) {
    set_bloom(2.0f);
    mark_vram(0, 0, 320, 240);
    fill_window(flat_picture(250, 250, 250));
    present_set_mask_source(gl_surfaces.vram_fbo, gl_surfaces.vram_color_texture, 1024.0f, 512.0f, 0, 0, 320, 240);
    chain(1, 1, 0, 0, W, H);
    ASSERT_EQ(framegen_ensure_targets(0), 1);
    // The cleared target stands in for the black in-between picture, so any light in the window
    // must come from the glow kept by the chain run above.
    framegen_clear_target(framegen_targets().main.framebuffer);
    FramegenJournal source{};
    // The journal's display size matches the 320x240 area that was marked and given as mask
    // source.
    source.display[2] = 320, source.display[3] = 240;
    testing::internal::CaptureStdout();
    framegen_present_generated(&source, 0, 0, false, true);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_GT(read_window()[((size_t)240 * W + 320) * 4], 100);
    // Released here, while the context still exists; the fixture shuts it down after the test
    // body.
    framegen_release_surfaces();
}

TEST_F(PostChain, AMaskUsingPresetWaitsForTheFirstRealFramesMask) {
    // Shows the mask itself as grey: subtracting u_org turns window coordinates into mask
    // coordinates, and texelFetch reads that texel without filtering. Marked pixels become 255 and
    // the others 0.
    write("mask.glsl", "void main() { o = vec4(texelFetch(u_m, ivec2(gl_FragCoord.xy) - u_org, 0).r); }\n");
    const std::string path = write("mask.pfx", "pfx 1\npass m\nshader mask.glsl\ninput u_m mask\n");
    EXPECT_EQ(set_user(path), "corvane: post shader '" + path + "' (1 passes, mask)\n");
    EXPECT_TRUE(post_effect_view().mask_needed);
    const std::vector<u8> before = flat_picture(40, 80, 120);
    fill_window(before);
    chain(1, 1, 0, 0, W, H);   // no real frame's mask yet: skipped
    EXPECT_EQ(compare(before, read_window(), 0, 0, 0, 0).outside, 0);
    mark_vram(0, 0, 160, 240);   // the left half of the display
    present_set_mask_source(gl_surfaces.vram_fbo, gl_surfaces.vram_color_texture, 1024.0f, 512.0f, 0, 0, 320, 240);
    chain(1, 1, 0, 0, W, H);
    const std::vector<u8> px = read_window();
    // The display is shown at 2x, so window column 100 is VRAM column 50, inside the marked 0 to
    // 159, while column 500 is VRAM column 250, outside it.
    EXPECT_EQ(px[((size_t)100 * W + 100) * 4], 255);
    EXPECT_EQ(px[((size_t)100 * W + 500) * 4], 0);
}

TEST_F(PostChain, FxaaLeavesAFlatPictureUnchanged) {
    for (u32 mode : {1u, 2u}) {
        gl_set_post_aa(mode);
        const std::vector<u8> before = flat_picture(90, 160, 30);
        fill_window(before);
        EXPECT_EQ(chain(1, 1, 0, 0, W, H), "");
        EXPECT_EQ(compare(before, read_window(), 0, 0, 0, 0).outside, 0) << mode;
        // Generated frames are not anti-aliased.
        const std::vector<u8> edge = random_picture(5);
        fill_window(edge);
        chain(0, 0, 0, 0, W, H);
        EXPECT_EQ(compare(edge, read_window(), 0, 0, 0, 0).outside, 0) << mode;
        // A real frame of a noisy picture is.
        chain(1, 1, 0, 0, W, H);
        EXPECT_GT(compare(edge, read_window(), 0, 0, 0, 0).outside, 1000) << mode;
    }
}

TEST(PostSettings, BloomStrengthFromTheEnvironment) {
    post_effect_reset();
    struct Row {
        const char* env;
        float configured, want;
    };
    // A non-empty variable beats the configured strength, an empty or unset one falls back to it,
    // and the result is clamped to 0 to 2: "5" gives 2, and a configured 7 gives 2 as well.
    const Row rows[] = {{"1.5", 0.3f, 1.5f}, {"5", 0.3f, 2.0f}, {"-1", 0.3f, 0.0f},
                        {"", 0.3f, 0.3f},    {nullptr, 7.0f, 2.0f}, {nullptr, -2.0f, 0.0f}};
    for (const Row& r : rows) {
        if (r.env) env_set("PSX_BLOOM", r.env);
        else env_unset("PSX_BLOOM");
        set_bloom(r.configured);
        EXPECT_FLOAT_EQ(post_effect_view().bloom_strength, r.want) << (r.env ? r.env : "unset");
        // The mask is needed exactly when the resulting strength is above 0, as no user preset is
        // set here.
        EXPECT_EQ(post_effect_view().mask_needed, r.want > 0.0f);
    }
    env_unset("PSX_BLOOM");
    // Comparisons with NaN are false, so a simple range check could let it through; it has to end
    // up as 0, which is bloom off.
    set_bloom(std::nanf(""));
    EXPECT_FLOAT_EQ(post_effect_view().bloom_strength, 0.0f);
    post_effect_reset();
}

TEST(PostSettings, PostAntiAliasingModes) {
    for (u32 mode : {0u, 1u, 2u, 3u, 4u, 0xFFFFFFFFu}) {
        EXPECT_EQ(gl_set_post_aa(mode), 1);
        // Modes from 3 upwards are accepted, with a return value of 1, but stored as 0, so an
        // unknown setting means no anti-aliasing.
        EXPECT_EQ(gl_post_aa_mode(), mode < 3 ? (i32)mode : 0) << mode;
    }
    gl_set_post_aa(0);
}

TEST(PostSettings, TheEnvironmentsPresetWinsForTheRun) {
    post_effect_reset();
    env_set("PSX_POST_SHADER", "/nonexistent/env.pfx");
    testing::internal::CaptureStdout();
    post_shader("/nonexistent/config.pfx");
    post_shader("/nonexistent/other.pfx");
    const std::string out = testing::internal::GetCapturedStdout();
    // The whole output is this one line: the first call tries the environment's path instead of
    // its own argument, and the second call, with yet another name, neither switches presets nor
    // repeats the error.
    EXPECT_EQ(out, "corvane: post effect '/nonexistent/env.pfx' not loaded: cannot open '/nonexistent/env.pfx'\n");
    env_unset("PSX_POST_SHADER");
    post_effect_reset();
}

}  // namespace
