// The present path on a real OpenGL context (the hidden 640x480 window of
// the renderer's tests), read back after each present: the fitted
// rectangle and the black around it, the log line, present_hold_last with
// and without the save-state menu, short displays, the crop and the bezel,
// the resolve modes, chroma smoothing and scanlines against a CPU
// rendition of the present program, and present shots as PNG files.
#include <cstdlib>
#include <fstream>
#include <random>
#include <zlib.h>

#include "gpu/renderer/renderer.h"
#include "platform/env.h"
#include "present/host/present_host.h"
#include "present/path/present_path.h"
#include "present/path/present_path_internal.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/present_options.h"
#include "present/present_setup.h"
#include "present/settings/present_settings.h"
#include "present/shots/present_shots.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_objects.h"
#include "tests/present/path/present_shader_cpu.h"
#include "tests/render_gl/gl_fixture.h"
#include "tests/support/test_paths.h"

namespace {
using present_cpu::Rgba;
using present_cpu::Texture;
using present_cpu::Uniforms;

constexpr i32 W = 640, H = 480;

std::string s_pending_shot;
std::vector<bool> s_shots_done;
bool s_menu_open = false;
std::vector<u32> s_menu_image;

bool take_shot(char* path, i32 length) {
    if (s_pending_shot.empty()) return false;
    std::snprintf(path, (size_t)length, "%s", s_pending_shot.c_str());
    s_pending_shot.clear();
    return true;
}
void shot_done(bool ok) { s_shots_done.push_back(ok); }
bool menu_image(const u32** pixels, i32* w, i32* h) {
    if (!s_menu_open) return false;
    *pixels = s_menu_image.data();
    *w = 640, *h = 480;
    return true;
}

std::vector<u32> random_image(i32 w, i32 h, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> px((size_t)w * h);
    for (u32& p : px) p = 0xFF000000u | (rng() & 0xFFFFFFu);
    return px;
}

// The window as RGBA bytes, bottom row first.
struct Window {
    std::vector<u8> px;
    const u8* at(i32 x, i32 y) const { return &px[((size_t)y * W + x) * 4]; }
    bool black(i32 x, i32 y) const { return at(x, y)[0] == 0 && at(x, y)[1] == 0 && at(x, y)[2] == 0; }
};

Window read_window() {
    Window w{std::vector<u8>((size_t)W * H * 4)};
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, w.px.data());
    return w;
}

struct Rect {
    i32 x, y, w, h;
    bool inside(i32 px, i32 py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Outside the rectangle every pixel is black (or the given colour).
testing::AssertionResult outside_is(const Window& win, const Rect& r, u32 rgb = 0) {
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x) {
            if (r.inside(x, y)) continue;
            const u8* p = win.at(x, y);
            const u32 got = (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
            if (got != rgb)
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << got;
        }
    return testing::AssertionSuccess();
}

// Inside the rectangle each pixel matches the CPU rendition within `tol`
// (bytes); with `nearest_interior`, pixels whose sample lies within a
// thousandth of a texel of a texel edge are passed over.
testing::AssertionResult matches_cpu(const Window& win, const Rect& r, const Texture& tex, const Uniforms& u, int tol,
                                     bool nearest_interior = false) {
    int bad = 0, checked = 0;
    std::string first;
    for (i32 y = r.y; y < r.y + r.h; ++y)
        for (i32 x = r.x; x < r.x + r.w; ++x) {
            double s = 0, t = 0;
            present_cpu::uv_at(u, x, y, r.x, r.y, r.w, r.h, &s, &t);
            if (nearest_interior) {
                const double fs = s * tex.w - std::floor(s * tex.w), ft = t * tex.h - std::floor(t * tex.h);
                if (fs < 1e-3 || fs > 1 - 1e-3 || ft < 1e-3 || ft > 1 - 1e-3) continue;
            }
            ++checked;
            const Rgba want = present_cpu::shade(tex, u, s, t);
            const u8* got = win.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const int w8 = (int)std::lround(std::clamp(want[c], 0.0, 1.0) * 255.0);
                if (std::abs(w8 - got[c]) > tol) {
                    if (bad++ == 0)
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                                ": opengl " + std::to_string(got[c]) + ", cpu " + std::to_string(w8);
                    break;
                }
            }
        }
    if (checked == 0) return testing::AssertionFailure() << "no pixel checked";
    if (bad == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << bad << " of " << checked << " pixels differ; first at " << first;
}

// The uniforms of a present of a width x height image into the rectangle.
Uniforms present_uniforms(i32 width, i32 height, const Rect& r, i32 crop = 0) {
    Uniforms u{};
    const double fw = width, fh = height;
    const double right = crop >= 1 && crop < width ? crop / fw - 0.5 / fw : 1.0 - 0.5 / fw;
    u.uv[0] = 0.5 / fw, u.uv[1] = 0.5 / fh, u.uv[2] = right, u.uv[3] = 1.0 - 0.5 / fh;
    u.tex_size[0] = fw, u.tex_size[1] = fh;
    u.sharp_scale[0] = r.w / fw, u.sharp_scale[1] = r.h / fh;
    return u;
}

class PresentGl : public gl_test::GlFixture {
  protected:
    void SetUp() override {
        env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
        env_unset("PS1_OSTRAND_FILL_SCREEN");
        env_unset("PSX_PRESENT_SHOT_BURST");
        present_settings_reset();
        present_shots_reset();
        s_pending_shot.clear();
        s_shots_done.clear();
        s_menu_open = false;
        static const PresentHost host = {take_shot, shot_done, nullptr, menu_image, nullptr, nullptr};
        present_install_host(&host);
        present_install_renderer_hooks();
        GlFixture::SetUp();
        ASSERT_TRUE(start());
        renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
    }
    void TearDown() override {
        renderer_use_backend(nullptr, RENDERER_SOFTWARE);
        GlFixture::TearDown();
        present_install_host(nullptr);
        present_settings_reset();
        present_shots_reset();
        env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
        env_unset("PS1_OSTRAND_FILL_SCREEN");
        env_unset("PSX_PRESENT_SHOT_BURST");
    }
    // present() with its log line kept out of the test's output.
    std::string show(const std::vector<u32>& img, i32 w, i32 h, i32 linear = 0, bool fixed_4_3 = false, i32 crop = 0) {
        testing::internal::CaptureStdout();
        present(img.data(), w, h, linear, fixed_4_3, crop);
        return testing::internal::GetCapturedStdout();
    }
};
}  // namespace

TEST_F(PresentGl, TheImageLandsInTheFittedRectangleWithBlackAround) {
    const std::vector<u32> img = random_image(320, 240, 1);
    const Texture tex{320, 240, img, false};
    struct Case {
        const char *aspect, *fill;
        Rect want;
    };
    const Case cases[] = {
        {"", "", {0, 0, 640, 480}},         {"16:9", "", {0, 60, 640, 360}},  {"16:9", "1", {0, 0, 640, 480}},
        {"16:9", "10", {0, 0, 640, 480}},   {"16:9", "0", {0, 60, 640, 360}}, {"16:9", "true", {0, 60, 640, 360}},
    };
    for (const Case& c : cases) {
        env_set("PS1_OSTRAND_OUTPUT_ASPECT", c.aspect);
        env_set("PS1_OSTRAND_FILL_SCREEN", c.fill);
        show(img, 320, 240);
        const Window win = read_window();
        EXPECT_TRUE(outside_is(win, c.want)) << c.aspect << " fill=" << c.fill;
        EXPECT_TRUE(matches_cpu(win, c.want, tex, present_uniforms(320, 240, c.want), 0, true))
            << c.aspect << " fill=" << c.fill;
    }
}

TEST_F(PresentGl, TheLogLineComesOnlyWhenThePathOrTheRectangleChanges) {
    const std::vector<u32> img = random_image(320, 240, 2);
    EXPECT_EQ(show(img, 320, 240), "OSTRAND_PRESENT path=2 source=320x240 drawable=640x480 image_rect=0,0,640,480\n");
    EXPECT_EQ(show(img, 320, 240), "");
    EXPECT_EQ(show(random_image(256, 240, 3), 256, 240), "") << "a new source size alone";
    env_set("PS1_OSTRAND_OUTPUT_ASPECT", "16:9");
    EXPECT_EQ(show(img, 320, 240), "OSTRAND_PRESENT path=2 source=320x240 drawable=640x480 image_rect=0,60,640,360\n");
    testing::internal::CaptureStdout();
    present_blank();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "OSTRAND_PRESENT path=3 source=0x0 drawable=640x480 image_rect=0,0,640,480\n");
}

TEST_F(PresentGl, HoldLastRepeatsThePictureAndShowsTheMenuOverIt) {
    EXPECT_EQ(present_hold_last(), 0) << "nothing presented since start-up";
    const std::vector<u32> img = random_image(320, 240, 4);
    show(img, 320, 240);
    const Window shown = read_window();
    testing::internal::CaptureStdout();
    present_blank();
    EXPECT_EQ(present_hold_last(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(outside_is(read_window(), Rect{0, 0, 0, 0})) << "black after present_blank";

    show(img, 320, 240);
    EXPECT_EQ(present_hold_last(), 1);
    EXPECT_EQ(present_hold_last(), 1);
    EXPECT_TRUE(read_window().px == shown.px) << "the picture again";

    s_menu_image = random_image(640, 480, 5);
    s_menu_open = true;
    EXPECT_EQ(present_hold_last(), 1);
    const Window menu = read_window();
    int differ = 0;
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x) {
            const u32 p = s_menu_image[(size_t)(H - 1 - y) * W + x];   // the image's rows are top first
            const u8* got = menu.at(x, y);
            differ += got[0] != ((p >> 16) & 0xFF) || got[1] != ((p >> 8) & 0xFF) || got[2] != (p & 0xFF);
        }
    EXPECT_EQ(differ, 0) << "the menu image replaces the window's pixels";
    s_menu_open = false;
    EXPECT_EQ(present_hold_last(), 1);
    EXPECT_TRUE(read_window().px == shown.px) << "the menu is not kept in the last picture";
}

TEST_F(PresentGl, ShortDisplaysCropAndBezel) {
    const std::vector<u32> short_img = random_image(320, 120, 6);
    show(short_img, 320, 120);
    const Rect half{0, 120, 640, 240};
    Window win = read_window();
    EXPECT_TRUE(outside_is(win, half)) << "120 lines: half the height, centred";
    EXPECT_TRUE(matches_cpu(win, half, Texture{320, 120, short_img, false}, present_uniforms(320, 120, half), 0, true));

    const std::vector<u32> img = random_image(320, 240, 7);
    show(img, 320, 240, 0, false, 160);
    const Rect left{0, 0, 320, 480};
    win = read_window();
    EXPECT_TRUE(outside_is(win, left)) << "the crop keeps the left part";
    EXPECT_TRUE(matches_cpu(win, left, Texture{320, 240, img, false}, present_uniforms(320, 240, left, 160), 0, true));

    std::vector<u8> red(4 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255;
    ASSERT_EQ(set_bezel(red.data(), 4, 4), 1);
    ASSERT_NE(present_bezel_texture(), 0u);
    env_set("PS1_OSTRAND_OUTPUT_ASPECT", "16:9");
    show(img, 320, 240);
    const Rect wide{0, 60, 640, 360};
    win = read_window();
    EXPECT_TRUE(outside_is(win, wide, 0xFF0000)) << "the bezel surrounds the image";
    EXPECT_TRUE(matches_cpu(win, wide, Texture{320, 240, img, false}, present_uniforms(320, 240, wide), 0, true));
    env_set("PS1_OSTRAND_FILL_SCREEN", "1");
    show(img, 320, 240);
    EXPECT_TRUE(matches_cpu(read_window(), Rect{0, 0, 640, 480}, Texture{320, 240, img, false},
                            present_uniforms(320, 240, Rect{0, 0, 640, 480}), 0, true))
        << "filling: the image covers the window";
    EXPECT_EQ(set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(present_bezel_texture(), 0u);
}

TEST_F(PresentGl, FiltersFollowSmoothingAndTheFmvFilter) {
    const i32 w = 32, h = 240;   // 192 lines or more: the whole window
    const std::vector<u32> img = random_image(w, h, 8);
    const Rect all{0, 0, 640, 480};
    struct Case {
        const char* what;
        i32 linear, filter;
        bool tex_linear;
        int sharp;
    };
    const Case cases[] = {
        {"smoothing off, sharp bilinear asked: nearest", 0, 2, false, 0},
        {"FMV filter 0: nearest", 1, 0, false, 0},
        {"bilinear", 1, 1, true, 0},
        {"sharp bilinear", 1, 2, true, 1},
        {"bicubic", 1, 3, true, 2},
    };
    for (const Case& c : cases) {
        set_fmv_filter(c.filter);
        show(img, w, h, c.linear);
        Uniforms u = present_uniforms(w, h, all);
        u.sharp = c.sharp;
        EXPECT_TRUE(matches_cpu(read_window(), all, Texture{w, h, img, c.tex_linear}, u, c.tex_linear ? 2 : 0,
                                !c.tex_linear))
            << c.what;
    }
}

TEST_F(PresentGl, ChromaSmoothingAndScanlines) {
    const i32 w = 32, h = 240;   // 192 lines or more: the whole window
    const std::vector<u32> img = random_image(w, h, 9);
    const Rect all{0, 0, 640, 480};
    fmv_chroma(true);
    present_d24(false);
    show(img, w, h);
    EXPECT_TRUE(matches_cpu(read_window(), all, Texture{w, h, img, false}, present_uniforms(w, h, all), 0, true))
        << "smoothing only for 24-bit displays";
    present_d24(true);
    show(img, w, h);
    Uniforms u = present_uniforms(w, h, all);
    u.chroma = true;
    EXPECT_TRUE(matches_cpu(read_window(), all, Texture{w, h, img, false}, u, 2, true)) << "chroma smoothing";
    fmv_chroma(false);

    set_scanlines(true, 0.6f);
    show(img, w, h);
    u = present_uniforms(w, h, all);
    u.scanline = true, u.strength = 0.6, u.lines = h, u.scan_scale = 480.0 / h;   // gate 1: two window rows a line
    EXPECT_TRUE(matches_cpu(read_window(), all, Texture{w, h, img, false}, u, 2, true)) << "scanlines";
}

// A present that uses no stage draws with the bare program of its filter;
// chroma smoothing, scanlines or a gamma above 0 other than 1 need the
// program with the stages.
TEST_F(PresentGl, OnlyAPresentWithAStageUsesTheProgramWithTheStages) {
    struct Case {
        bool chroma, scanline;
        float gamma;
        bool bare;
    };
    const Case cases[] = {{false, false, 1.0f, true},  {false, false, 0.0f, true},  {false, false, -2.0f, true},
                          {true, false, 1.0f, false},  {false, true, 1.0f, false},  {false, false, 1.2f, false},
                          {false, false, 0.8f, false}, {true, true, 2.2f, false}};
    for (i32 filter = 0; filter < 4; ++filter)
        for (const Case& c : cases) {
            present_use_program(filter, c.chroma, c.scanline, c.gamma);
            GLint current = 0;
            gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
            const GLuint want = c.bare ? gl_objects.present_bare[filter] : gl_objects.present_variants[filter];
            EXPECT_NE(want, 0u);
            EXPECT_EQ((GLuint)current, want) << "filter " << filter << " chroma " << c.chroma << " scanline "
                                             << c.scanline << " gamma " << c.gamma;
        }
    gl.UseProgram(0);
}

TEST_F(PresentGl, AreaResolveOfADownscaledTexture) {
    const i32 tw = 64, th = 48;
    const std::vector<u32> img = random_image(tw, th, 10);
    GLuint tex = 0;
    gl.GenTextures(1, &tex);
    gl.BindTexture(GL_TEXTURE_2D, tex);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, img.data());
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    const Rect view{100, 50, 40, 30};
    // At scale 2 the texture stands for 128 x 96 pixels: 3.2 times the view.
    present_draw_texture_rect(tex, (float)tw, (float)th, 0, 0, tw, th, false, view.x, view.y, view.w, view.h, true,
                              true, 2);
    Uniforms u{};
    const double k = 0.25;
    u.uv[0] = k / tw, u.uv[1] = k / th, u.uv[2] = (tw - k) / tw, u.uv[3] = (th - k) / th;
    u.tex_size[0] = tw * 2.0, u.tex_size[1] = th * 2.0;
    u.sharp_scale[0] = view.w / (2.0 * tw), u.sharp_scale[1] = view.h / (2.0 * th);
    u.sharp = 3;
    const Window win = read_window();
    EXPECT_TRUE(matches_cpu(win, view, Texture{tw, th, img, true}, u, 2));
    EXPECT_TRUE(outside_is(win, view));
    gl.DeleteTextures(1, &tex);
}

namespace {
u32 be32(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }
}  // namespace

TEST_F(PresentGl, AScreenshotIsTheWindowAsAPng) {
    const std::vector<u32> img = random_image(320, 240, 11);
    env_set("PS1_OSTRAND_OUTPUT_ASPECT", "16:9");   // black bands in the picture too
    show(img, 320, 240);
    const Window win = read_window();
    const std::string file = test_temp_dir("present-gl-shot") + "/shot.png";
    s_pending_shot = file;
    show(img, 320, 240);
    ASSERT_EQ(s_shots_done, std::vector<bool>{true});

    if (std::system("command -v pngfix >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("pngfix -q '" + file + "' >/dev/null 2>&1").c_str()), 0) << "pngfix refuses " << file;
    } else {
        ADD_FAILURE() << "pngfix is missing (scripts/setup installs libpng-tools)";
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<u8> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 33u);
    ASSERT_EQ(std::string((const char*)&png[12], 4), "IHDR");
    EXPECT_EQ(be32(&png[16]), 640u);
    EXPECT_EQ(be32(&png[20]), 480u);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 2) << "RGB";
    std::vector<u8> zdata;
    for (size_t at = 8; at + 8 <= png.size();) {
        const u32 len = be32(&png[at]);
        if (std::string((const char*)&png[at + 4], 4) == "IDAT")
            zdata.insert(zdata.end(), png.begin() + (std::ptrdiff_t)(at + 8), png.begin() + (std::ptrdiff_t)(at + 8 + len));
        at += 12 + len;
    }
    std::vector<u8> raw((size_t)(W * 3 + 1) * H);
    uLongf raw_len = (uLongf)raw.size();
    ASSERT_EQ(uncompress(raw.data(), &raw_len, zdata.data(), (uLong)zdata.size()), Z_OK);
    ASSERT_EQ(raw_len, raw.size());
    int differ = 0;
    for (i32 row = 0; row < H; ++row) {
        EXPECT_EQ(raw[(size_t)row * (W * 3 + 1)], 0) << "filter byte";
        for (i32 x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                differ += raw[(size_t)row * (W * 3 + 1) + 1 + x * 3 + c] != win.at(x, H - 1 - row)[c];
    }
    EXPECT_EQ(differ, 0) << "the PNG holds the window's pixels, top row first";
}

TEST_F(PresentGl, ABurstWritesOneFilePerPresent) {
    env_set("PSX_PRESENT_SHOT_BURST", "3");
    present_shots_reset();
    const std::string dir = test_temp_dir("present-gl-burst");
    s_pending_shot = dir + "/b";
    const std::vector<u32> img = random_image(32, 24, 12);
    for (int i = 0; i < 3; ++i) show(img, 32, 24);
    ASSERT_EQ(s_shots_done, std::vector<bool>{true});
    for (const char* name : {"/b_00_r_f0.png", "/b_01_r_f0.png", "/b_02_r_f0.png"})
        EXPECT_TRUE(std::ifstream(dir + name).good()) << name;
}
