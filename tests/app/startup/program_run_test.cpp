// The program itself with a BIOS and a disc: headless to the scheduler call
// and back, the refused netplay start, PSX_EXIT_HALT, and a windowed run
// under Xvfb. The BIOS is the built-in one; it boots the disc's program,
// which returns at once, and the guest's top-level dispatch returns.
#include "tests/app/startup/program_fixture.h"
#include "tests/support/gl_child_env.h"

using namespace program_test;

namespace {
using ProgramRun_ = ProgramFixture;
}  // namespace

TEST_F(ProgramRun_, HeadlessRunsTheGuestAndReturns) {
    // No display and no video driver named: a window or a box would fail.
    const ::ProgramRun r = run({"--headless", "--disc", disc()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(in_order(r.out, {"PS1_OSTRAND_BUILD:", "PS1_PGXP_HOOKS:1\n", "PS1_NATIVE_SETTINGS:1\n",
                                 "corvane runtime: loading BIOS from " + (dir_ / "bios" / "openbios.bin").string() + "\n",
                                 "corvane: renderer backend requested: software (headless)\n",
                                 "OSTRAND_PRECISION geometry=0 perspective=0 cpu_tracking=0 culling=0\n",
                                 "corvane: headless frontend enabled\n",
                                 "corvane runtime: executing from PC=0xBFC00000\n",
                                 "corvane: thread scheduler = ",
                                 "corvane runtime: execution completed, PC=0x00000000\n",
                                 "corvane runtime: [slice diag] slice_fired=0 slice_irq_taken=0 dirty_insns=",
                                 " exit_pc=0x00000000 reason=0 iter=0 dispatchable=0 dirty=0 in_text=0 want=0\n"}));
    EXPECT_EQ(r.out.find("OSTRAND_DISPLAY"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("SDL_Init failed"), std::string::npos) << r.err;
    // The BIOS's console, line by line; a program that returns is no failure.
    EXPECT_TRUE(in_order(r.err, {"tty: OpenBIOS for corvane\n", "tty: BIOS: the program returned\n"}));
    EXPECT_EQ(r.err.find("corvane: BIOS"), std::string::npos) << r.err;

    JsonQuery trace = query("psx_cps_exit_trace.json", {"r['final_pc']", "r['fntrace_seq']", "r['tail']", "len(r['stack'])"});
    ASSERT_TRUE(trace.valid) << trace.error;
    EXPECT_EQ(trace.values[0], "0x00000000");
    EXPECT_EQ(trace.values[1], "0");
    EXPECT_EQ(trace.values[2], "[]");
    EXPECT_EQ(trace.values[3], "40");
    JsonQuery report = query("psx_last_run_report.json", {"r['reason']"});
    ASSERT_TRUE(report.valid) << report.error;
    EXPECT_EQ(report.values[0], "atexit");
    // The memory cards live beside the program when nothing else is named.
    EXPECT_EQ(fs::file_size(dir_ / "card1.mcd"), 131072u);
    EXPECT_EQ(fs::file_size(dir_ / "card2.mcd"), 131072u);
}

TEST_F(ProgramRun_, NetplayIsRefusedWithExitOne) {
    const ::ProgramRun r = run({"--headless", "--netplay", "--disc", disc()});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The disc passes the content checks; the session front cannot start.
    EXPECT_NE(r.err.find("corvane: netplay start failed (-1)"), std::string::npos) << r.err;
    // Without a disc it is refused before the session front is asked.
    const ::ProgramRun none = run({"--headless", "--netplay"});
    EXPECT_EQ(none.exit_code, 1) << none.out << none.err;
    EXPECT_NE(none.err.find("corvane: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint"), std::string::npos)
        << none.err;
    EXPECT_EQ(r.out.find("executing from"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir_ / "psx_cps_exit_trace.json"));
}

TEST_F(ProgramRun_, ExitHaltEndsInTheFatalHalt) {
    const ::ProgramRun r = run({"--headless", "--disc", disc()}, {"PSX_EXIT_HALT=1"});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("execution completed"), std::string::npos) << r.out;
    JsonQuery trace = query("psx_cps_exit_trace.json", {"r['final_pc']"});
    ASSERT_TRUE(trace.valid) << trace.error;   // written before the halt
    JsonQuery report = query("psx_last_run_report.json", {"r['reason']"});
    ASSERT_TRUE(report.valid) << report.error;
    EXPECT_EQ(report.values[0], "top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");

    // "0" leaves it off.
    const ::ProgramRun off = run({"--headless", "--disc", disc()}, {"PSX_EXIT_HALT=0"});
    EXPECT_EQ(off.exit_code, 0) << off.out << off.err;
}

TEST_F(ProgramRun_, WindowedUnderXvfb) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    // Exclusive fullscreen from the port ini, the OpenGL renderer the
    // settings default to: its pipeline starts on the window and presents
    // the display from its VRAM surface, over the whole screen (a port ini
    // fills the screen unless it says otherwise).
    std::ofstream(dir_ / "ostrand-port.ini") << "fullscreen=2\n";
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_HOST_REFRESH_HZ=60", gl_child_sanitizer_options()};
    const ::ProgramRun r = run_under_xvfb((dir_ / "corvane").string(), {"--disc", disc()}, env,
                                          dir_.string(), "-screen 0 1920x1080x24");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(in_order(r.out, {"corvane: renderer = opengl (opengl)\n",
                                 "corvane: renderer backend requested: opengl\n",
                                 "corvane: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n",
                                 "corvane: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n",
                                 "corvane: OpenGL context created (",
                                 "corvane: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, "
                                 "GPU copy/upload)\n",
                                 "OSTRAND_DISPLAY renderer=opengl requested_scale=1 effective_scale=1 drawable=1920x1080 "
                                 "max_scale=32 clamp_reason=0\n",
                                 "OSTRAND_RENDERER geometry=0 perspective=0 cpu_tracking=0 color=0 lod=0 aniso=1 "
                                 "hd_active=0 replacements=0 dump=0 replacement_count=0\n",
                                 "corvane runtime: executing from PC=0xBFC00000\n",
                                 "OSTRAND_PRESENT path=0 source=320x240 drawable=1920x1080 image_rect=0,0,1920,1080\n",
                                 "corvane runtime: execution completed, PC=0x00000000\n"}));
    EXPECT_EQ(r.err.find("Fullscreen setup failed"), std::string::npos) << r.err;
    JsonQuery trace = query("psx_cps_exit_trace.json", {"r['final_pc']"});
    ASSERT_TRUE(trace.valid) << trace.error;
}

// The hidden OpenGL context validates the OpenGL pipeline: it starts on
// SDL's offscreen driver (EGL) and on X under Xvfb; without a video driver
// the run refuses rather than fall back.
TEST_F(ProgramRun_, HiddenOpenGLStartsThePipeline) {
    const ::ProgramRun no_display =
        run({"--headless-opengl", "--disc", disc()}, {"SDL_VIDEODRIVER=no-such-driver"});
    EXPECT_EQ(no_display.exit_code, 1) << no_display.out << no_display.err;
    EXPECT_NE(no_display.err.find("corvane: hidden OpenGL SDL init failed: "), std::string::npos) << no_display.err;
    EXPECT_NE(no_display.out.find("corvane: renderer backend requested: opengl (hidden context)\n"), std::string::npos)
        << no_display.out;
    EXPECT_EQ(no_display.out.find("executing from"), std::string::npos) << no_display.out;

    const std::vector<std::string> lines = {
        "corvane: renderer = opengl (opengl)\n",
        "corvane: renderer backend requested: opengl (hidden context)\n",
        "corvane: OpenGL context created (",
        "corvane: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU copy/upload)\n",
        "corvane: GL textured batching = LLE\n",
        "corvane: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n",
        "corvane runtime: executing from PC=0xBFC00000\n",
        "corvane runtime: execution completed, PC=0x00000000\n"};
    const std::string lsan = gl_child_sanitizer_options();
    const ::ProgramRun offscreen =
        run({"--headless-opengl", "--disc", disc()},
            {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "PSX_INTERNAL_RESOLUTION=native", lsan});
    EXPECT_EQ(offscreen.exit_code, 0) << offscreen.out << offscreen.err;
    EXPECT_TRUE(in_order(offscreen.out, lines));
    EXPECT_EQ(offscreen.err.find("refusing fallback"), std::string::npos) << offscreen.err;

    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                          "PSX_INTERNAL_RESOLUTION=native", lsan};
    const ::ProgramRun r = run_under_xvfb((dir_ / "corvane").string(),
                                          {"--headless-opengl", "--disc", disc()}, env, dir_.string());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(in_order(r.out, lines));
}

// A windowed run starts the pipeline unless the command line or the
// settings choose the software renderer; its status line reports the scale
// the renderer chose for the request, the GPU's limit and the window switch.
TEST_F(ProgramRun_, WindowedOpenGLReportsItsScale) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    auto windowed = [&](int supersampling, const std::vector<std::string>& extra, const char* renderer,
                        const char* settings_renderer = nullptr) {
        std::ofstream settings(dir_ / "settings.toml");
        settings << "[video]\nsupersampling = " << supersampling << "\n";
        if (settings_renderer) settings << "renderer = \"" << settings_renderer << "\"\n";
        settings.close();
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PS1_OSTRAND_WINDOW_WIDTH=640", "PS1_OSTRAND_WINDOW_HEIGHT=480",
            gl_child_sanitizer_options()};
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> args = {"--hidden-window", "--disc", disc()};
        if (renderer) args.insert(args.end(), {"--renderer", renderer});
        const ::ProgramRun r = run_under_xvfb((dir_ / "corvane").string(), args, env, dir_.string());
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r;
    };
    const ::ProgramRun two = windowed(2, {}, "opengl");
    EXPECT_TRUE(in_order(two.out, {"corvane: GL GPU pipeline ready (internal scale 2x, ",
                                   "OSTRAND_DISPLAY renderer=opengl requested_scale=2 effective_scale=2 drawable=640x480 "
                                   "max_scale=32 clamp_reason=0\n"}));

    const ::ProgramRun window = windowed(8, {"PSX_GL_MAX_DIM=4096"}, "opengl");
    EXPECT_TRUE(in_order(window.out,
                         {"corvane: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 4096, "
                          "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 8x (high-resolution window)\n",
                          "OSTRAND_DISPLAY renderer=opengl requested_scale=8 effective_scale=8 drawable=640x480 "
                          "max_scale=8 clamp_reason=0\n"}));

    const ::ProgramRun clamped = windowed(8, {"PSX_GL_MAX_DIM=4096", "PSX_GL_HIRES_WINDOW=0"}, "opengl");
    EXPECT_TRUE(in_order(clamped.out,
                         {"corvane: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, budget "
                          "2048 MiB)\n",
                          "OSTRAND_DISPLAY renderer=opengl requested_scale=8 effective_scale=4 drawable=640x480 "
                          "max_scale=8 clamp_reason=1\n"}));

    // No renderer named: OpenGL, the settings' default.
    const ::ProgramRun unnamed = windowed(2, {}, nullptr);
    EXPECT_TRUE(in_order(unnamed.out, {"corvane: GL GPU pipeline ready (internal scale 2x, ",
                                       "OSTRAND_DISPLAY renderer=opengl requested_scale=2 effective_scale=2 "}));

    // The command line or the settings choose the software renderer.
    for (const ::ProgramRun& software : {windowed(2, {}, "software"), windowed(2, {}, nullptr, "software")}) {
        EXPECT_TRUE(in_order(software.out, {"corvane: renderer backend requested: software\n", "OSTRAND_DISPLAY renderer=0 "}));
        EXPECT_EQ(software.out.find("OpenGL context created"), std::string::npos) << software.out;
    }
}
