// The OpenGL present path end to end: the default game at 1x in a 640x480
// window under Xvfb, its frames shown from the VRAM surface by the display
// present, and converted on the CPU and shown through present(), each
// against the software renderer's run of the same frames. The pictures
// agree by the picture rule: the same size, and a pixel agrees when some
// pixel of the other picture at most one pixel away in each direction is
// within one 5-bit level on every channel; at most 1% of the pixels may
// disagree.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tests/support/default_game_fixture.h"
#include "tests/support/picture_rule.h"
#include "tests/support/run_program.h"
#include "tests/support/gl_child_env.h"

namespace fs = std::filesystem;

namespace {
const char k_xvfb_run[] = "/usr/bin/xvfb-run";

using picture_rule::disagreeing;
using picture_rule::load;
using picture_rule::Picture;

class PresentDefaultGame : public default_game::DefaultGameFolder {
  protected:
    // `cpu`: the OpenGL run converts its frames on the CPU.
    Picture run(const std::string& renderer, bool cpu = false) {
        const fs::path shot = dir_ / (renderer + (cpu ? "-cpu" : "") + ".png");
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_HOST_REFRESH_HZ=60", "CORVANE_EXIT_AFTER_FRAMES=70", "CORVANE_EXIT_SCREENSHOT=" + shot.string(),
            "PSX_INTERNAL_RESOLUTION=native", "PS1_OSTRAND_WINDOW_WIDTH=640", "PS1_OSTRAND_WINDOW_HEIGHT=480",
            gl_child_sanitizer_options()};
        if (cpu) env.push_back("PSX_GL_FORCE_CPU_PRESENT=1");
        const ProgramRun r = run_under_xvfb((dir_ / "corvane").string(), {"--renderer", renderer}, env, dir_.string(),
                                            "-screen 0 800x600x24");
        EXPECT_EQ(r.exit_code, 0) << renderer << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("corvane: exit screenshot " + shot.string() + ": ok\n"), std::string::npos) << r.out;
        if (renderer == "opengl") {
            const char* line = cpu ? "OSTRAND_PRESENT path=2 source=" : "OSTRAND_PRESENT path=0 source=320x240 ";
            EXPECT_NE(r.out.find(line), std::string::npos) << "not shown through " << line << "\n" << r.out;
            EXPECT_NE(r.out.find("corvane: GL GPU pipeline ready (internal scale 1x, "), std::string::npos) << r.out;
        }
        return load(shot);
    }
};
}  // namespace

TEST_F(PresentDefaultGame, OpenGLPresentAgreesWithTheSoftwarePicture) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    const Picture sw = run("software");
    ASSERT_FALSE(sw.rgb.empty());
    EXPECT_EQ(sw.w, 640);
    EXPECT_EQ(sw.h, 480);
    for (bool cpu : {false, true}) {
        SCOPED_TRACE(cpu ? "converted on the CPU" : "from the VRAM surface");
        const Picture gl = run("opengl", cpu);
        ASSERT_FALSE(gl.rgb.empty());
        ASSERT_EQ(gl.w, sw.w);
        ASSERT_EQ(gl.h, sw.h);
        const size_t limit = (size_t)gl.w * gl.h / 100;
        EXPECT_LE(disagreeing(gl, sw), limit);
        EXPECT_LE(disagreeing(sw, gl), limit);
    }
}
