// The display present on a real OpenGL context: the displayed VRAM area
// drawn from the VRAM surface at scales 1 and 2 into a 1280x960 window
// equals the software renderer's display picture of the same scene; a
// present whose picture cannot have changed is skipped and counted unless
// something asks for the swap; the presented rectangle's tiles leave the
// changed-tile map; present_hold_last repeats a display present. Without
// a context: the skip decision and the probes' dirty-rectangle query.
#include <SDL.h>

#include "input/menus/savestate_menu_host.h"
#include "platform/env.h"
#include "present/host/present_host.h"
#include "present/path/present_display.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/gl_frame.h"
#include "render_gl/vram/gl_coherence.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
constexpr i32 WW = 1280, WH = 960;   // each console pixel of a 320x240 display a 4x4 block
constexpr i32 DW = 320, DH = 240;

bool s_refresh_matches = false;
bool s_menu_open = false;
bool refresh_matches() { return s_refresh_matches; }
bool menu_open() { return s_menu_open; }

u16 pattern(i32 i, i32 j) { return (u16)((i * 37 + j * 1031) ^ (j << 9)); }
void fill(u32 bgr24, i32 x, i32 y, i32 w, i32 h) { gp0({0x02000000u | bgr24, xy(x, y), (u32)h << 16 | (u32)w}); }
void copy(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    gp0({0x80000000u, xy(sx, sy), xy(dx, dy), (u32)h << 16 | (u32)w});
}

// Opaque and semi-transparent rectangles in every blend mode under every
// set/check combination, one 80x48 cell each, over bands of 5-bit levels
// 0, 8, 16 and 31 with and without the mask bit.
void blend_grid(i32 ox, i32 oy) {
    static const i32 levels[4] = {0, 8, 16, 31};
    whole_area();
    upload(ox, oy, DW, DH, [](i32, i32 j) { return (u16)(grey(levels[(j / 6) % 4]) | ((j / 24) % 2 ? 0x8000 : 0)); });
    for (i32 mode = -1; mode <= 3; ++mode)
        for (i32 m = 0; m < 4; ++m) {
            const i32 x = ox + m * 80, y = oy + (mode + 1) * 48;
            draw_mode(mode < 0 ? 0 : mode);
            mask_bits(m & 1, m & 2);
            rect(bgr(31, 17, 4), x + 4, y + 4, 30, 40, mode >= 0);
            rect(bgr(8, 31, 0), x + 40, y + 6, 34, 36, mode >= 0);
        }
    mask_bits(false, false);
    draw_mode(0);
}

// The window read back, top row first, as RGB bytes.
std::vector<u8> read_window_top_down() {
    std::vector<u8> rgba((size_t)WW * WH * 4), rgb((size_t)WW * WH * 3);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, WW, WH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (i32 y = 0; y < WH; ++y)
        for (i32 x = 0; x < WW; ++x)
            for (i32 c = 0; c < 3; ++c)
                rgb[((size_t)y * WW + x) * 3 + c] = rgba[((size_t)(WH - 1 - y) * WW + x) * 4 + c];
    return rgb;
}

// The inner 2x2 pixels of every 4x4 block, each channel taken back to its
// 5-bit level, against the software display picture (0xFFRRGGBB).
testing::AssertionResult blocks_equal(const std::vector<u8>& window, const std::vector<u32>& want) {
    size_t bad = 0;
    std::string first;
    for (i32 j = 0; j < DH; ++j)
        for (i32 i = 0; i < DW; ++i) {
            const u32 p = want[(size_t)j * DW + i];
            const u32 w5[3] = {(p >> 19) & 31, (p >> 11) & 31, (p >> 3) & 31};
            bool ok = true;
            for (i32 dy = 1; dy <= 2; ++dy)
                for (i32 dx = 1; dx <= 2; ++dx) {
                    const u8* g = &window[((size_t)(4 * j + dy) * WW + 4 * i + dx) * 3];
                    for (i32 c = 0; c < 3; ++c) ok = ok && (u32)(g[c] >> 3) == w5[c];
                }
            if (ok) continue;
            if (bad++ == 0) {
                const u8* g = &window[((size_t)(4 * j + 1) * WW + 4 * i + 1) * 3];
                char text[160];
                std::snprintf(text, sizeof text, "(%d, %d): window %d,%d,%d, software %u,%u,%u", i, j, g[0] >> 3,
                              g[1] >> 3, g[2] >> 3, w5[0], w5[1], w5[2]);
                first = text;
            }
        }
    if (!bad) return testing::AssertionSuccess();
    return testing::AssertionFailure() << bad << " console pixels differ; first at " << first;
}

class PresentDisplay : public GlCompareFixture {
  protected:
    void SetUp() override {
        env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
        env_unset("PS1_OSTRAND_FILL_SCREEN");
        present_settings_reset();
        s_refresh_matches = false;
        s_menu_open = false;
        static const PresentHost host = {nullptr, nullptr, refresh_matches, nullptr, nullptr, nullptr};
        present_install_host(&host);
        SaveStateMenuHostOps ops{};
        ops.menu_is_open = menu_open;
        menu_savestate_install_host(&ops);
        present_install_renderer_hooks();
        GlCompareFixture::SetUp();
        // The window of the comparison: 1280x960.
        SDL_DestroyWindow(window_);
        window_ = SDL_CreateWindow("corvane display test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WW, WH,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        GlCompareFixture::TearDown();
        menu_savestate_install_host(nullptr);
        present_install_host(nullptr);
        present_settings_reset();
    }
    // A display present of (x, y, 320, 240) at 4:3 with nearest filtering,
    // its log line kept out of the test's output.
    void show(i32 x, i32 y, i32 w = DW, i32 h = DH) {
        testing::internal::CaptureStdout();
        present_oversize(x, y, w, h, 0, true);
        testing::internal::GetCapturedStdout();
    }
    PresentProbeCounters take() {
        PresentProbeCounters c{};
        present_probe_take(&c);
        return c;
    }
};
}  // namespace

TEST_F(PresentDisplay, TheDisplayedAreaEqualsTheSoftwarePictureAtOneAndTwoX) {
    const struct {
        const char* name;
        i32 x, y;
        Scene scene;
    } scenes[] = {
        {"fills and uploads crossing the display's edges", 40, 24,
         [] {
             upload(40, 24, DW, DH, pattern);
             fill(0x00FF00, 32, 16, 48, 40);
             fill(0x0000FF, 336, 240, 64, 48);
             upload(300, 100, 33, 7, pattern);
         }},
        {"copies and pokes", 96, 200,
         [] {
             upload(96, 200, 64, 32, pattern);
             copy(96, 200, 200, 300, 64, 32);
             copy(96, 200, 136, 200, 64, 32);   // onto itself, moving right
             for (auto p : {std::pair{100, 210}, {101, 210}, {415, 439}, {96, 200}})
                 renderer_poke(p.first, p.second, (u16)(0x8000 | (p.first * 97 & 0x7FFF)));
         }},
        {"flat rectangles in every blend mode and mask combination", 512, 128, [] { blend_grid(512, 128); }},
        {"the VRAM's bottom-right corner", 704, 272,
         [] {
             upload(704, 272, DW, DH, pattern);
             fill(0x00FF00, 1008, 500, 32, 20);   // wraps to the top left
             upload(1020, 508, 16, 16, pattern);
         }},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        const Vram want_vram = software(s.scene);
        std::vector<u32> want((size_t)DW * DH);
        sw_render_display(want.data(), DW * 4, s.x, s.y, DW, DH);
        for (i32 scale : {1, 2}) {
            SCOPED_TRACE(scale);
            if (!start_opengl(scale)) continue;
            s.scene();
            // An exact-class scene: the renderers' VRAMs agree.
            ASSERT_TRUE(vram_exact(read_vram(), want_vram, "display_scene_" + std::to_string(scale)));
            show(s.x, s.y);
            EXPECT_TRUE(blocks_equal(read_window_top_down(), want));
        }
    }
}

// Each condition alone: a second present of the same rectangle is skipped
// only while nothing asks for a new picture or a swap.
TEST_F(PresentDisplay, ASecondPresentOfAnUnchangedAreaIsSkippedUnlessSomethingAsksForIt) {
    ASSERT_TRUE(start_opengl(2));
    const struct {
        const char* name;
        std::function<void()> between;   // after the first present
        std::function<void()> second;    // the second present
        bool skipped;
        u64 swaps;                       // presents drawn after the first
    } cases[] = {
        {"nothing changed", [] {}, [this] { show(64, 32); }, true, 0},
        {"a VRAM change outside the rectangle", [] { fill(0xFFFFFF, 400, 300, 16, 16); }, [this] { show(64, 32); },
         true, 0},
        {"a VRAM change inside the rectangle", [] { fill(0xFFFFFF, 380, 270, 4, 2); }, [this] { show(64, 32); },
         false, 1},
        {"another rectangle", [] {}, [this] { show(64, 33); }, false, 1},
        {"another size", [] {}, [this] { show(64, 32, DW, 224); }, false, 1},
        {"a CPU picture presented between", [] {
             const std::vector<u32> black(16 * 16, 0xFF000000u);
             testing::internal::CaptureStdout();
             present(black.data(), 16, 16, 0, true, 0);
             testing::internal::GetCapturedStdout();
         },
         [this] { show(64, 32); }, false, 2},
        {"an open overlay", [] { s_menu_open = true; }, [this] { show(64, 32); }, false, 1},
        {"the host refresh matching the guest", [] { s_refresh_matches = true; }, [this] { show(64, 32); }, false,
         1},
        {"an invalidated present", [] { invalidate_present(); }, [this] { show(64, 32); }, false, 1},   // last
    };
    invalidate_present();
    for (i32 i = 0; i < 8; ++i) show(64, 32);   // the forced presents
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_menu_open = s_refresh_matches = false;
        show(64, 33);   // another rectangle, then the first present: both drawn
        show(64, 32);
        take();
        c.between();
        c.second();
        const PresentProbeCounters got = take();
        EXPECT_EQ(got.skip, c.skipped ? 1u : 0u);
        EXPECT_EQ(got.swap, c.swaps);
    }
    s_menu_open = s_refresh_matches = false;
}

// What a skip decides on, without a context: it skips only when every
// condition allows it.
TEST(PresentSkipTest, EachConditionAloneKeepsThePresent) {
    const PresentSkipTest quiet = {0, 0, true, false, false, false, false};
    EXPECT_TRUE(present_may_skip(quiet));
    const struct {
        const char* name;
        void (*change)(PresentSkipTest*);
    } cases[] = {
        {"forced presents", [](PresentSkipTest* t) { t->forced_presents = 1; }},
        {"last present not a display present", [](PresentSkipTest* t) { t->last_path = 2; }},
        {"no present since the last reset", [](PresentSkipTest* t) { t->last_path = -1; }},
        {"another rectangle", [](PresentSkipTest* t) { t->same_rect = false; }},
        {"a changed tile", [](PresentSkipTest* t) { t->changed = true; }},
        {"an open overlay", [](PresentSkipTest* t) { t->overlay_open = true; }},
        {"vsync pacing", [](PresentSkipTest* t) { t->refresh_matches_guest = true; }},
        {"temporal blending", [](PresentSkipTest* t) { t->blend_active = true; }},
    };
    for (const auto& c : cases) {
        PresentSkipTest t = quiet;
        c.change(&t);
        EXPECT_FALSE(present_may_skip(t)) << c.name;
    }
}

TEST_F(PresentDisplay, AVramChangeDrawsTheNewPictureAndAnInvalidatedPresentForcesEight) {
    ASSERT_TRUE(start_opengl(1));
    fill(0x0000FF, 0, 0, 1008, 511);   // red
    invalidate_present();
    EXPECT_EQ(take().force, 8);
    for (i32 i = 0; i < 9; ++i) show(0, 0);
    PresentProbeCounters c = take();
    EXPECT_EQ(c.swap, 8u);
    EXPECT_EQ(c.skip, 1u);
    EXPECT_EQ(c.force, 0);
    EXPECT_EQ(read_window_top_down()[0] >> 3, 31);

    fill(0x00FF00, 100, 100, 16, 16);   // green, inside
    show(0, 0);
    const std::vector<u8> win = read_window_top_down();
    const u8* green = &win[((size_t)(4 * 105) * WW + 4 * 105) * 3];
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1] >> 3, 31);
    c = take();
    EXPECT_EQ(c.swap, 1u);
    EXPECT_GE(c.dirty_marks, 1u);
}

// The presented rectangle's tiles are cleared, the tiles beside it kept.
TEST_F(PresentDisplay, ThePresentClearsTheTilesOfItsRectangleOnly) {
    ASSERT_TRUE(start_opengl(2));
    invalidate_present();   // every tile changed
    show(24, 40);           // columns 24..343, rows 40..279: tiles 1..21 by 2..17
    for (i32 row = 0; row < 32; ++row)
        for (i32 col = 0; col < 64; ++col) {
            const bool inside = col >= 1 && col <= 21 && row >= 2 && row <= 17;
            EXPECT_EQ((gl_coherence.changed_tiles[row] >> col & 1) != 0, !inside) << col << "," << row;
        }
    EXPECT_FALSE(present_rect_dirty(24, 40, DW, DH));
    EXPECT_TRUE(present_rect_dirty(24, 40, DW + 16, DH));   // reaches tile column 22
}

TEST_F(PresentDisplay, HoldLastShowsTheDisplayPresentAgain) {
    ASSERT_TRUE(start_opengl(2));
    upload(64, 32, DW, DH, pattern);
    show(64, 32);
    const std::vector<u8> shown = read_window_top_down();
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.ClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(present_hold_last(), 1);
    EXPECT_EQ(read_window_top_down(), shown);
}

// The dirty query clips to the VRAM: (1000, 500, 100, 100) looks at tile
// columns 62 and 63 of tile row 31 only; empty rectangles and a renderer
// other than OpenGL answer false.
TEST(PresentRectDirty, LooksOnlyAtTheTilesOfTheClippedRectangle) {
    renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
    const GlCoherence saved = gl_coherence;
    for (i32 row = 0; row < 32; ++row)
        for (i32 col = 0; col < 64; ++col) {
            for (u64& w : gl_coherence.changed_tiles) w = 0;
            gl_coherence.changed_tiles[row] = 1ull << col;
            const bool want = row == 31 && (col == 62 || col == 63);
            EXPECT_EQ(present_rect_dirty(1000, 500, 100, 100), want) << col << "," << row;
        }
    for (u64& w : gl_coherence.changed_tiles) w = ~0ull;
    EXPECT_FALSE(present_rect_dirty(0, 0, 0, 10));
    EXPECT_FALSE(present_rect_dirty(0, 0, 10, -1));
    EXPECT_FALSE(present_rect_dirty(1024, 0, 10, 10));   // clipped away
    EXPECT_TRUE(present_rect_dirty(-5, -5, 6, 6));
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    EXPECT_FALSE(present_rect_dirty(0, 0, 10, 10));
    gl_coherence = saved;
}

// Marks count as dirty marks and set tiles; clearing removes them.
TEST(PresentMarkDirty, MarksAndClearsTheTilesOfAnInclusiveRectangle) {
    renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
    const GlCoherence saved = gl_coherence;
    for (u64& w : gl_coherence.changed_tiles) w = 0;
    PresentProbeCounters c{};
    present_probe_reset();
    present_mark_dirty(15, 0, 16, 15, true);   // columns 0 and 1 of row 0
    present_mark_dirty(5, 5, 4, 9, true);      // empty: nothing, not counted
    EXPECT_EQ(gl_coherence.changed_tiles[0], 3u);
    present_mark_dirty(1020, 500, 5000, 900, true);   // clamped to the corner tile
    EXPECT_EQ(gl_coherence.changed_tiles[31], 1ull << 63);
    present_probe_take(&c);
    EXPECT_EQ(c.dirty_marks, 2u);
    present_mark_dirty(0, 0, 15, 15, false);
    EXPECT_EQ(gl_coherence.changed_tiles[0], 2u);
    present_probe_take(&c);
    EXPECT_EQ(c.dirty_marks, 0u);
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
    gl_coherence = saved;
}
