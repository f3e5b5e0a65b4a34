// Temporal frame blending in a windowed run under Xvfb: with
// PSX_FRAME_INTERPOLATION=1 on a 144 Hz host start-up switches it on with
// its line and the display is shown by blend presents; without the switch
// start-up prints the disabled line and the display is drawn as usual.
#include "tests/app/startup/program_fixture.h"
#include "tests/support/gl_child_env.h"

using namespace program_test;

namespace {
using BlendProgram = ProgramFixture;
}  // namespace

TEST_F(BlendProgram, TheSwitchTurnsBlendingOnWithItsLine) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "needs xvfb-run";
    auto windowed = [&](bool interpolation) {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",          "SDL_VIDEODRIVER=x11",
                                        "SDL_AUDIODRIVER=dummy",       "PSX_HOST_REFRESH_HZ=144",
                                        "PS1_OSTRAND_WINDOW_WIDTH=640", "PS1_OSTRAND_WINDOW_HEIGHT=480",
                                        gl_child_sanitizer_options()};
        if (interpolation) env.push_back("PSX_FRAME_INTERPOLATION=1");
        const ::ProgramRun r = run_under_xvfb((dir_ / "corvane").string(),
                                              {"--hidden-window", "--renderer", "opengl", "--disc", disc()}, env,
                                              dir_.string());
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return r;
    };
    const ::ProgramRun on = windowed(true);
    EXPECT_TRUE(in_order(on.out, {"corvane: GL GPU pipeline ready (",
                                  "corvane: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest "
                                  "frames/s on the render thread (linear blend; no motion vectors)\n",
                                  "OSTRAND_PRESENT path=4 source=320x240 "}));
    EXPECT_EQ(on.out.find("OSTRAND_PRESENT path=0 "), std::string::npos) << on.out;

    const ::ProgramRun off = windowed(false);
    EXPECT_TRUE(in_order(off.out, {"corvane: GL temporal frame blending disabled (host 144.0 Hz)\n",
                                   "OSTRAND_PRESENT path=0 source=320x240 "}));
    EXPECT_EQ(off.out.find("path=4"), std::string::npos) << off.out;
}
