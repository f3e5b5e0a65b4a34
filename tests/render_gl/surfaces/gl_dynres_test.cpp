// The dynamic-resolution level switch: which rectangles it carries over,
// the console pixels kept through any sequence of switches (the surface
// read back whole through the 15-bit pack), the old picture resampled in
// the carried rectangles and the 1x image elsewhere, refusals, a step down
// that keeps the larger surface, the statistics and the timing line, and a
// request recorded for the render thread.
#include <cstring>
#include <random>
#include <vector>

#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/display_info.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_frame.h"
#include "render_gl/gl_render_thread.h"
#include "render_gl/ring/gl_dynres_queue.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_dynres_carry.h"
#include "render_gl/surfaces/gl_scale.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

TEST(DynresCarry, RectanglesAreClippedOrderedAndLimited) {
    const struct {
        const char* name;
        bool shown;
        DynresRect display;
        i32 left, top, right, bottom, level, max_dim;
        i32 count;
        DynresRect first, second;
        i32 total_width, height;
    } cases[] = {
        {"display left of the VRAM", true, {-8, 0, 328, 240}, 0, 0, 319, 239, 2, 0, 1, {0, 0, 320, 240}, {}, 640, 480},
        {"display past column 1024", true, {900, 300, 320, 240}, 0, 0, -1, -1, 1, 0, 1, {900, 300, 124, 212}, {}, 124,
         212},
        {"drawing area inside the display", true, {0, 0, 320, 240}, 10, 10, 300, 200, 4, 0, 1, {0, 0, 320, 240}, {},
         1280, 960},
        {"off-screen drawing area", true, {0, 0, 320, 240}, 512, 256, 767, 511, 2, 0, 2, {0, 0, 320, 240},
         {512, 256, 256, 256}, 1152, 512},
        {"display disabled", false, {0, 0, 320, 240}, 512, 0, 639, 99, 3, 0, 1, {512, 0, 128, 100}, {}, 384, 300},
        {"display of no width, no drawing area", true, {0, 0, 0, 240}, 5, 5, 4, 4, 2, 0, 0, {}, {}, 0, 0},
        {"display wholly outside", true, {-400, 0, 320, 240}, 0, 0, -1, 10, 2, 0, 0, {}, {}, 0, 0},
        {"first over the GPU limit", true, {0, 0, 640, 480}, 700, 0, 799, 99, 4, 2048, 1, {700, 0, 100, 100}, {}, 400,
         400},
        {"second past the limit", true, {0, 0, 320, 240}, 400, 0, 1023, 99, 4, 2048, 1, {0, 0, 320, 240}, {}, 1280,
         960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DynresCarry got =
            dynres_carry_rects(c.shown, c.display, c.left, c.top, c.right, c.bottom, c.level, c.max_dim);
        ASSERT_EQ(got.count, c.count);
        const DynresRect* want[2] = {&c.first, &c.second};
        for (i32 i = 0; i < got.count; ++i) {
            EXPECT_EQ(got.rects[i].x, want[i]->x) << i;
            EXPECT_EQ(got.rects[i].y, want[i]->y) << i;
            EXPECT_EQ(got.rects[i].w, want[i]->w) << i;
            EXPECT_EQ(got.rects[i].h, want[i]->h) << i;
        }
        EXPECT_EQ(got.total_width, c.total_width);
        EXPECT_EQ(got.height, c.height);
    }
}

namespace {
using Texels = std::vector<u32>;

class GlDynresSwitch : public GlCompareFixture {
  protected:
    void TearDown() override {
        gl_dynres_set_fail_from_level(0);
        gl_dynres.enabled = 0;
        GlCompareFixture::TearDown();
    }
    // The pipeline at `scale` with dynamic resolution on, the GPU on the
    // direct table, a 320x240 display at (0, 0) shown and the drawing area
    // off-screen at (512, 256)-(767, 511).
    bool start_at(i32 scale, std::string* out = nullptr) {
        gl_shutdown();
        gl_dynres.enabled = 1;
        gl_set_scale((u32)scale);
        const bool ok = start(out);
        gpu_on(gl_direct_backend(), RENDERER_OPENGL);
        for (u32 w : {0x03000000u, 0x05000000u, 0x06C60260u, 0x07040010u, 0x08000001u}) gpu_write_gp1(w);
        for (u32 w : {0xE3000000u | 256u << 10 | 512u, 0xE4000000u | 511u << 10 | 767u}) gpu_write_gp0(w);
        return ok;
    }
    // Random texels over the whole surface: every texel of a console
    // pixel's block differs, so a resampling shows where it came from.
    void fill_surface(u32 seed) {
        gl_upload_cpu_writes();   // the first upload would cover them
        const i32 s = gl_scale.allocated_scale;
        std::mt19937 rng(seed);
        Texels t((size_t)1024 * s * 512 * s);
        for (u32& v : t) v = rng();
        gl.BindTexture(GL_TEXTURE_2D, gl_surfaces.vram_color_texture);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    // The surface's used part at the current level.
    Texels surface() {
        const i32 s = gl_scale.surface_scale;
        Texels t((size_t)1024 * s * 512 * s);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl.ReadPixels(0, 0, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return t;
    }
    // The whole surface read back through the 15-bit pack.
    Vram console_pixels() {
        GlCoherence& c = gl_coherence;
        c.raw_stale_rect = VramRect{0, 0, 1023, 511, 1};
        c.gpu_newer = true;
        c.readback_rect.valid = 0;
        gl_read_back_vram();
        const u16* v = gl_current_vram();
        return Vram(v, v + 1024 * 512);
    }
    DynresSwitchStats counters() {
        DynresSwitchStats s{};
        gl_dynres_copy_counters(&s);
        return s;
    }
};

bool inside(i32 x, i32 y, const DynresRect& r) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }
}  // namespace

TEST_F(GlDynresSwitch, StartUpOffersTheLevelsUpToTheScale) {
    std::string out;
    ASSERT_TRUE(start_at(4, &out));
    EXPECT_NE(out.find("corvane: GL dynamic resolution: levels 1x..4x (surfaces allocated at the level, ceiling 4x)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gl_scale.dynres_levels, 4);
    // Off, or at 1x: no levels and no line.
    gl_shutdown();
    gl_dynres.enabled = 0;
    gl_set_scale(4);
    ASSERT_TRUE(start(&out));
    EXPECT_EQ(out.find("dynamic resolution"), std::string::npos) << out;
    EXPECT_EQ(gl_scale.dynres_levels, 0);
    ASSERT_TRUE(start_at(1, &out));
    EXPECT_EQ(out.find("dynamic resolution"), std::string::npos) << out;
    EXPECT_EQ(gl_scale.dynres_levels, 0);
    // The high-resolution window keeps VRAM at 1x: nothing to switch.
    runtime_switches.gl_hires_window = "1";
    ASSERT_TRUE(start_at(4, &out));
    EXPECT_TRUE(gl_scale.hires_window_mode);
    EXPECT_EQ(gl_scale.dynres_levels, 0);
    EXPECT_EQ(dynres_switch_level(2), 0);
    EXPECT_EQ(counters().refused, 1u);
    EXPECT_EQ(counters().steps, 0u);
}

TEST_F(GlDynresSwitch, ConsolePixelsSurviveEverySequenceOfSwitches) {
    ASSERT_TRUE(start_at(4));
    fill_surface(1);
    const Vram before = console_pixels();
    const i32 sequence[] = {2, 3, 1, 4, 4, 2, 9, -3, 3};
    u64 steps = 0;
    i32 level = 4;
    for (i32 want : sequence) {
        const i32 to = std::clamp(want, 1, 4);
        SCOPED_TRACE(std::to_string(level) + " -> " + std::to_string(want));
        EXPECT_EQ(dynres_switch_level(want), 1);
        steps += to != level;
        level = to;
        EXPECT_EQ(gl_scale.surface_scale, level);
        EXPECT_EQ(gl_scale.effective_scale, level);
        EXPECT_EQ(gl_get_scale(), (u32)level);
        EXPECT_FLOAT_EQ(gl_objects.shift_surface, gl_u_shift(level));
        // Switching to the current level changes nothing, not even the count.
        EXPECT_EQ(counters().steps, steps);
        // Every level fits in the surface allocated at start-up: no switch
        // allocates.
        EXPECT_EQ(gl_scale.allocated_scale, 4);
        EXPECT_TRUE(vram_exact(console_pixels(), before, "after_switch"));
    }
    const DynresSwitchStats s = counters();
    EXPECT_EQ(s.last_from, 1u);   // 9 clamped to 4, -3 to 1, then 3
    EXPECT_EQ(s.last_to, 3u);
    EXPECT_EQ(s.rects, 2);
    EXPECT_EQ(s.hr_reallocs, 0u);
    EXPECT_EQ(s.refused, 0u);
    EXPECT_GT(s.last_ms, 0.0);
    EXPECT_GE(s.last_ms, s.last_prep_ms + s.last_seed_ms + s.last_rects_ms + s.last_wide_ms - 1e-9);
}

TEST_F(GlDynresSwitch, ShownRectanglesAreResampledAndTheRestIsTheOneXImage) {
    ASSERT_TRUE(start_at(4));
    fill_surface(2);
    const Texels old = surface();
    ASSERT_EQ(dynres_switch_level(2), 1);
    EXPECT_EQ(counters().rects, 2);
    const Texels now = surface();
    const DynresRect display = {0, 0, 320, 240}, area = {512, 256, 256, 256};
    size_t wrong_carried = 0, wrong_rest = 0;
    for (i32 y = 0; y < 1024; ++y)
        for (i32 x = 0; x < 2048; ++x) {
            const i32 cx = x / 2, cy = y / 2;
            const u32 got = now[(size_t)y * 2048 + x];
            if (inside(cx, cy, display) || inside(cx, cy, area))
                wrong_carried += got != old[(size_t)(2 * y) * 4096 + 2 * x];   // nearest: old texel 2p
            else
                wrong_rest += got != old[(size_t)(4 * cy) * 4096 + 4 * cx];   // the console pixel's top-left
        }
    EXPECT_EQ(wrong_carried, 0u);
    EXPECT_EQ(wrong_rest, 0u);
}

TEST_F(GlDynresSwitch, GrowingPastTheAllocatedSurfaceAllocatesOrIsRefused) {
    // A pipeline whose start-up surface is below the ceiling: growing past
    // it needs a new surface.
    ASSERT_TRUE(start_at(2));
    gl_scale.dynres_levels = 4;
    fill_surface(3);
    const Vram before = console_pixels();
    gl_dynres_set_fail_from_level(3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dynres_switch_level(4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: dynamic resolution 2x -> 4x refused (the surface could not be allocated)\n");
    EXPECT_EQ(gl_scale.surface_scale, 2);
    EXPECT_EQ(counters().refused, 1u);
    EXPECT_TRUE(vram_exact(console_pixels(), before, "after_refusal"));
    // The old level keeps drawing.
    renderer_fill_rect(16, 16, 32, 8, 0x7C1F);
    Vram want = before;
    for (i32 y = 16; y < 24; ++y)
        for (i32 x = 16; x < 48; ++x) want[(size_t)y * 1024 + x] = 0x7C1F;
    EXPECT_TRUE(vram_exact(console_pixels(), want, "drawn_after_refusal"));

    // Growing with memory to spare allocates once; stepping down and back
    // up again reuses that surface, even with no memory left.
    gl_dynres_set_fail_from_level(0);
    ASSERT_EQ(dynres_switch_level(3), 1);
    EXPECT_EQ(gl_scale.allocated_scale, 3);
    EXPECT_EQ(counters().hr_reallocs, 1u);
    EXPECT_TRUE(vram_exact(console_pixels(), want, "grown"));
    gl_dynres_set_fail_from_level(1);
    ASSERT_EQ(dynres_switch_level(1), 1);
    EXPECT_EQ(gl_scale.surface_scale, 1);
    EXPECT_EQ(gl_scale.allocated_scale, 3);
    EXPECT_TRUE(vram_exact(console_pixels(), want, "kept_surface"));
    ASSERT_EQ(dynres_switch_level(3), 1);
    EXPECT_EQ(gl_scale.allocated_scale, 3);
    EXPECT_TRUE(vram_exact(console_pixels(), want, "kept_surface_grown"));
    EXPECT_EQ(counters().hr_reallocs, 1u);
}

TEST_F(GlDynresSwitch, TheTimingLineComesOnlyWithTheSwitch) {
    for (const char* value : {"0", "1"}) {
        SCOPED_TRACE(value);
        runtime_switches.dynres_timing = value[0] == '1';
        ASSERT_TRUE(start_at(3));
        testing::internal::CaptureStdout();
        ASSERT_EQ(dynres_switch_level(1), 1);
        ASSERT_EQ(dynres_switch_level(3), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        size_t lines = 0;
        for (size_t at = out.find("corvane: dynamic resolution "); at != std::string::npos;
             at = out.find("corvane: dynamic resolution ", at + 1))
            ++lines;
        EXPECT_EQ(lines, value[0] == '1' ? 2u : 0u) << out;
        if (lines) {
            EXPECT_NE(out.find("corvane: dynamic resolution 3x -> 1x in "), std::string::npos) << out;
        }
    }
}

// In render-thread mode the request is recorded: the scale answers the new
// level at once and the render thread switches in ring order.
TEST_F(GlDynresSwitch, RenderThreadRecordsTheRequest) {
    ASSERT_TRUE(start_at(4));
    renderer_fill_rect(0, 0, 64, 64, 0x03E0);
    const Vram before = console_pixels();
    gl_install_renderer_port();
    ASSERT_EQ(gl_enter_render_thread_mode(2), 1);
    renderer_fill_rect(100, 100, 8, 8, 0x001F);
    EXPECT_EQ(dynres_queue_level(2), 1);
    EXPECT_EQ(renderer_get_scale(), 2u);
    EXPECT_EQ(dynres_queue_level(2), 1);   // the level last recorded: nothing more
    renderer_fill_rect(200, 100, 8, 8, 0x7C00);
    gl_ring_drain();
    EXPECT_EQ(gl_scale.surface_scale, 2);
    EXPECT_EQ(counters().steps, 1u);
    EXPECT_EQ(counters().rects, 2);
    gl_end_frame();
    const Vram got = read_vram();
    gl_leave_render_thread_mode();
    Vram want = before;
    for (i32 y = 100; y < 108; ++y)
        for (i32 x = 0; x < 8; ++x) want[(size_t)y * 1024 + 100 + x] = 0x001F, want[(size_t)y * 1024 + 200 + x] = 0x7C00;
    EXPECT_TRUE(vram_exact(got, want, "render_thread_switch"));
    EXPECT_EQ(gl_scale.surface_scale, 2);
}

// A native-wide surface comes along: made again at the new level with the
// shown rows of its sides resampled; with no new surface to be had it is
// rescaled in place, in bands (top first shrinking, bottom first growing).
TEST_F(GlDynresSwitch, WideSurfacesAreRescaled) {
    ASSERT_TRUE(start_at(4));
    gl_upload_cpu_writes();
    gl_configure_wide_surface(426, 53);
    ASSERT_NE(gl_get_wide_surface(0), 0u);
    const i32 slot = gl_find_wide_slot(0);
    ASSERT_GE(slot, 0);
    GlWideSlot& s = gl_wide.slots[slot];
    ASSERT_EQ(s.level, 4);
    s.shown_first = 0, s.shown_end = 240;
    auto read = [&](i32 level) {
        Texels t((size_t)426 * level * 512 * level);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
        gl.ReadPixels(0, 0, 426 * level, 512 * level, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return t;
    };
    {
        std::mt19937 rng(4);
        Texels t((size_t)426 * 4 * 2048);
        for (u32& v : t) v = rng();
        gl.BindTexture(GL_TEXTURE_2D, s.texture);
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 426 * 4, 2048, GL_RGBA, GL_UNSIGNED_BYTE, t.data());
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    // The kept texels of the new level, each from (p x old) / new of the old.
    auto check = [&](const Texels& was, i32 old, const Texels& now, i32 level) {
        size_t wrong = 0;
        for (i32 y = 0; y < 240 * level; ++y)
            for (i32 x = 0; x < 426 * level; ++x) {
                const i32 cx = x / level;
                if (cx >= 53 && cx < 373) continue;   // the centre is composed again from VRAM
                const i32 sx = cx * old + (x % level) * old / level, sy = y / level * old + (y % level) * old / level;
                wrong += now[(size_t)y * 426 * level + x] != was[(size_t)sy * 426 * old + sx];
            }
        return wrong;
    };
    const Texels at4 = read(4);
    ASSERT_EQ(dynres_switch_level(2), 1);
    EXPECT_EQ(s.level, 2);
    EXPECT_EQ(counters().wide_reallocs, 1u);
    const Texels at2 = read(2);
    EXPECT_EQ(check(at4, 4, at2, 2), 0u) << "made again at 2x";

    gl_dynres_set_fail_from_level(1);
    ASSERT_EQ(dynres_switch_level(1), 1);
    EXPECT_EQ(s.level, 2) << "kept at its level";
    EXPECT_EQ(counters().wide_reallocs, 1u);
    const Texels at1 = read(2);   // the 1x picture lies in the top-left part
    Texels part((size_t)426 * 512);
    for (i32 y = 0; y < 512; ++y)
        for (i32 x = 0; x < 426; ++x) part[(size_t)y * 426 + x] = at1[(size_t)y * 852 + x];
    EXPECT_EQ(check(at2, 2, part, 1), 0u) << "shrunk in place";
    ASSERT_EQ(dynres_switch_level(2), 1);
    EXPECT_EQ(check(part, 1, read(2), 2), 0u) << "grown in place";
    EXPECT_EQ(s.stencil_x0, 0);
    EXPECT_EQ(s.stencil_x1, 426);
}
