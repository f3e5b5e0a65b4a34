// The software present path end to end: a 640 x 480 game window under Xvfb,
// the software renderer, a frame pumped with a screenshot request pending.
// The program's own screenshot of the presented window must equal the
// display output for that frame pixel for pixel: the software backend's
// read-out in the 15-bit mode, the GPU's 24-bit conversion in the 24-bit
// mode. The test runs a copy of this test program under xvfb-run as its own
// child; skipped without xvfb-run.
#include "app/frame/display_aspect.h"
#include "app/frame/frame_pump.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "app/startup/startup_values.h"
#include "devices/mdec.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "platform/exe_dir.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tests/support/gl_child_env.h"

#include <SDL.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char k_child_switch[] = "CORVANE_TEST_SCREENSHOT_CHILD";
const char k_xvfb_run[] = "/usr/bin/xvfb-run";

// GP1(08): 640 columns, 480 interlaced lines, 15- or 24-bit colour.
void display_640x480(bool depth24) {
    gpu_write_gp1(0x08000000 | 3 | 1 << 2 | 1 << 5 | (depth24 ? 1 << 4 : 0));
    gpu_write_gp1(0x05000000);   // display area at (0, 0)
    gpu_write_gp1(0x03000000);   // display on
}

// A picture with every channel varying: all 5-bit values, and every byte
// value in the 24-bit mode.
void fill_vram() {
    u16* vram = gpu_get_vram();
    for (u32 y = 0; y < 512; ++y)
        for (u32 x = 0; x < 1024; ++x) vram[y * 1024 + x] = (u16)((x * 37 + y * 101 + (x ^ y) * 7) & 0x7FFF);
}

std::vector<u32> screenshot_of_next_frame(const fs::path& file) {
    const u32 before = host_screenshot_completions();
    EXPECT_TRUE(host_request_screenshot(file.string().c_str()));
    FramePumpResult r{};
    host_frame_pump(&r);
    EXPECT_TRUE(r.presented);
    EXPECT_EQ(host_screenshot_completions(), before + 1);
    EXPECT_TRUE(host_screenshot_result());
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load(file.string().c_str(), &w, &h, &n, 3);
    std::vector<u32> out;
    if (!rgb) return out;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    out.resize((size_t)w * h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0xFF000000u | (u32)rgb[3 * i] << 16 | (u32)rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    stbi_image_free(rgb);
    return out;
}

size_t first_difference(const std::vector<u32>& a, const std::vector<u32>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}
}  // namespace

TEST(ScreenshotChild, TheScreenshotIsTheDisplayOutput) {
    if (!std::getenv(k_child_switch)) GTEST_SKIP() << "runs only as the child of Screenshot";
    host_set_frontend_mode(FrontendMode{});
    host_run_options() = RunOptions();
    RunOptions& o = host_run_options();
    o.renderer = RENDERER_SOFTWARE;
    o.texture_filter = 0;
    o.depth24_trailing_margin = 0;   // the whole 24-bit row is shown
    host_reset_frame_state();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("corvane screenshot", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    host_set_game_window(window);
    testing::internal::CaptureStdout();
    pacing_sync_host_refresh(true, true);
    testing::internal::GetCapturedStdout();
    renderer_select(RENDERER_SOFTWARE);
    gpu_power_on();
    mdec_reset();   // no movie has started: no 24-bit blackout
    fill_vram();
    const fs::path dir = fs::current_path();

    display_640x480(false);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 640);
    ASSERT_EQ(d.height, 480);
    std::vector<u32> want(640 * 480);
    ASSERT_EQ(renderer_render_display(want.data(), 640 * 4, d.display_x, d.display_y, 640, 480), 640 * 480);
    const std::vector<u32> shot15 = screenshot_of_next_frame(dir / "shot15.png");
    ASSERT_EQ(shot15.size(), want.size());
    const size_t diff15 = first_difference(shot15, want);
    EXPECT_EQ(diff15, std::string::npos) << "15-bit: first difference at pixel " << diff15 << ": " << std::hex
                                         << shot15[diff15 == std::string::npos ? 0 : diff15] << " vs "
                                         << want[diff15 == std::string::npos ? 0 : diff15];

    display_640x480(true);
    gpu_clear_24bit_hold();
    gpu_get_display_info(&d);
    ASSERT_TRUE(d.depth24);
    ASSERT_EQ(d.frame_lines, 480);
    for (u32 row = 0; row < 480; ++row) gpu_convert_24bit_row(&d, row, &want[(size_t)row * 640], 640);
    const std::vector<u32> shot24 = screenshot_of_next_frame(dir / "shot24.png");
    ASSERT_EQ(shot24.size(), want.size());
    const size_t diff24 = first_difference(shot24, want);
    EXPECT_EQ(diff24, std::string::npos) << "24-bit: first difference at pixel " << diff24 << ": " << std::hex
                                         << shot24[diff24 == std::string::npos ? 0 : diff24] << " vs "
                                         << want[diff24 == std::string::npos ? 0 : diff24];

    host_release_present_surfaces();
    host_set_game_window(nullptr);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

TEST(Screenshot, TheProgramsScreenshotEqualsTheDisplayOutputUnderXvfb) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    fs::path dir = fs::path(test_temp_dir("screenshot")) / "run";
    fs::create_directories(dir);
    place_program_file(platform_exe_path(), (dir / "corvane").string());
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", gl_child_sanitizer_options(),
                                          std::string(k_child_switch) + "=1"};
    ProgramRun run = run_program(k_xvfb_run,
                                 {"-a", "-s", "-screen 0 1024x768x24", (dir / "corvane").string(),
                                  "--gtest_filter=ScreenshotChild.*"},
                                 env, dir.string());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
    fs::remove_all(dir.parent_path());
}
