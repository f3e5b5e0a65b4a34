// The default game with the widescreen engine forced on (native wide, the
// GTE's game mode on) presents on the software path a picture wider than
// 4:3: windowed under Xvfb, the picture last presented is the native-wide
// image (more columns than the display, wider than 4:3), and the program's
// own screenshot of a frame after the game has started is wider than 4:3,
// not blank, and lit beyond the 4:3 middle (no black bars). A display aspect other than 4:3
// cannot come from the configuration files (they are clamped to 4:3), so
// the test runs the start-up phases itself in a copy of this test program,
// the aspect forced between the configuration and the renderer, from a
// scratch folder with the build's BIOS image and default game, under
// xvfb-run, as its own child. Skipped without xvfb-run or a default game.
#include "app/frame/display_aspect.h"
#include "app/frame/frame_pump.h"
#include "app/options/frontend_mode.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/widescreen/widescreen.h"
#include "platform/exe_dir.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"
#include "tests/support/gl_child_env.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <stb_image.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const char k_child_switch[] = "CORVANE_TEST_WIDESCREEN_CHILD";
const char k_xvfb_run[] = "/usr/bin/xvfb-run";
// The BIOS boots the disc in some 50 frames; the game has drawn its scene
// widened for a while by this frame.
const char k_frames[] = "CORVANE_EXIT_AFTER_FRAMES=100";

// The run ends inside the guest (std::exit): what the last present showed
// is told on the way out.
void tell_last_present() {
    const HostLastPresent& p = host_last_present();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    std::printf("widescreen child: mode %d, last present %d x %d from a %d x %d display\n", host_display_last_mode(),
                p.src_w, p.src_h, d.width, d.height);
    std::fflush(stdout);
}
}  // namespace

TEST(WidescreenChild, RunsTheDefaultGameNativeWide) {
    if (!std::getenv(k_child_switch)) GTEST_SKIP() << "runs only as the child of WidescreenDefaultGame";
    const std::string program = platform_exe_path();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    StartupState st;
    st.argc = 1;
    st.argv = argv;
    st.program = argv[0];
    netplay_default_settings(&st.net);
    host_parse_command_line(st.argc, st.argv, &st.cmd, &st.net);
    host_set_frontend_mode(st.cmd.mode);
    st.env = host_read_startup_env();
    ASSERT_TRUE(startup_load_configuration(&st));
    RunOptions& o = host_run_options();
    o.aspect_w = 16, o.aspect_h = 9;
    o.native_wide = true;
    o.renderer = 0;   // the software path
    ws_set_gte_game_mode(true);
    startup_start_mod_runtime(&st);
    ASSERT_TRUE(startup_native_bootstrap(&st));
    ASSERT_TRUE(startup_choose_disc(&st));
    ASSERT_TRUE(startup_launch_mods(&st));
    startup_reset_run_state(&st);
    ASSERT_TRUE(startup_choose_and_load_bios(&st));
    ASSERT_TRUE(startup_choose_renderer(&st));
    ASSERT_TRUE(startup_devices_and_frontend(&st));
    std::atexit(tell_last_present);
    startup_run_guest(&st);   // the run ends by itself at the last frame, with the screenshot
    ADD_FAILURE() << "the run did not end at its last frame";
}

TEST(WidescreenDefaultGame, PresentsAPictureWiderThanFourByThreeOnTheSoftwarePath) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    const fs::path build(CORVANE_BINARY_DIR);
    if (!fs::exists(build / "demo" / "game.toml") || !fs::exists(build / "bios" / "openbios.bin"))
        GTEST_SKIP() << "the build has no default game";
    const fs::path dir = fs::path(test_temp_dir("widescreen-xvfb")) / "run";
    fs::create_directories(dir / "bios");
    fs::create_directories(dir / "demo");
    fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
    fs::copy_file(build / "demo" / "game.toml", dir / "demo" / "game.toml");
    place_program_file(platform_exe_path(), (dir / "corvane").string());
    const fs::path shot = dir / "wide.png";
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_HOST_REFRESH_HZ=60", k_frames, "CORVANE_EXIT_SCREENSHOT=" + shot.string(),
        gl_child_sanitizer_options(),
        std::string(k_child_switch) + "=1"};
    const ProgramRun run = run_under_xvfb((dir / "corvane").string(), {"--gtest_filter=WidescreenChild.*"}, env,
                                          dir.string(), "-screen 0 1280x720x24");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("corvane: exit screenshot " + shot.string() + ": ok\n"), std::string::npos) << run.out << run.err;

    // The last picture shown was the native-wide image: more columns than
    // the display has, wider than 4:3.
    int mode = -1, src_w = 0, src_h = 0, display_w = 0, display_h = 0;
    const size_t told = run.out.find("widescreen child: ");
    ASSERT_NE(told, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + told, "widescreen child: mode %d, last present %d x %d from a %d x %d display",
                          &mode, &src_w, &src_h, &display_w, &display_h),
              5)
        << run.out;
    EXPECT_EQ(mode, 2) << "the widescreen engine was not native wide";
    EXPECT_GT(src_w, display_w) << "the present showed the display's own " << display_w << " columns";
    EXPECT_GT(src_w * 3, src_h * 4) << "the picture is " << src_w << " x " << src_h;

    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    std::vector<u32> px((size_t)w * h);
    for (size_t i = 0; i < px.size(); ++i) px[i] = (u32)rgb[3 * i] << 16 | (u32)rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
    stbi_image_free(rgb);
    EXPECT_GT(w * 3, h * 4) << "the picture is " << w << " x " << h;
    EXPECT_GT(std::set<u32>(px.begin(), px.end()).size(), 50u) << "the screenshot is (nearly) blank";
    // The columns outside a 4:3 picture of the same height, centred: black
    // bars there would be a 4:3 picture in a wide window.
    const int side = (w - h * 4 / 3) / 2;
    size_t lit_left = 0, lit_right = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < side; ++x) {
            lit_left += px[(size_t)y * w + x] != 0;
            lit_right += px[(size_t)y * w + (w - 1 - x)] != 0;
        }
    const size_t bar = (size_t)side * h;
    EXPECT_GT(lit_left, bar / 4) << "the left of the picture is black: " << lit_left << " of " << bar << " pixels lit";
    EXPECT_GT(lit_right, bar / 4) << "the right of the picture is black: " << lit_right << " of " << bar << " pixels lit";
    fs::remove_all(dir.parent_path());
}
