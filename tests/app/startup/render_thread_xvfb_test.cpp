// The default game in render-thread mode: windowed under Xvfb (GLX), where
// the present thread runs, and on SDL's offscreen driver (EGL), where its
// start fails and swaps stay on the render thread. With one frame in
// flight the run ends on the same frame as the direct run, and the VRAM it
// leaves (every renderer operation recorded, run on the render thread and
// read back through the full sync) has the same checksum, at 1x on the
// offscreen driver and at 2x under Xvfb, where the picture of frame 70
// (presented on the render thread, its screenshot taken there) is the
// direct run's too.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/gl_child_env.h"

namespace fs = std::filesystem;

namespace {
const char k_xvfb_run[] = "/usr/bin/xvfb-run";

class RenderThreadRun : public default_game::DefaultGameFolder {
  protected:
    ::ProgramRun run(const std::string& driver, const std::string& resolution, bool render_thread) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "CORVANE_EXIT_AFTER_FRAMES=70", "SDL_AUDIODRIVER=dummy", "PSX_INTERNAL_RESOLUTION=" + resolution,
            gl_child_sanitizer_options()};
        if (driver != "x11") env.push_back("SDL_VIDEODRIVER=" + driver);
        else env.push_back("CORVANE_EXIT_SCREENSHOT=" + shot(render_thread));
        if (render_thread)
            env.insert(env.end(), {"PSX_RENDER_THREAD=1", "PSX_RENDER_THREAD_FRAMES=1", "PSX_PRESENT_THREAD=1",
                                   "PSX_FRAME_REPORT_MS=1000"});
        const std::vector<std::string> args = {"--renderer", "opengl", "--memcard-dir",
                                               (dir_ / ("cards-" + driver)).string()};
        return driver == "x11" ? run_under_xvfb((dir_ / "corvane").string(), args, env, dir_.string())
                               : run_program((dir_ / "corvane").string(), args, env, dir_.string());
    }
    std::string shot(bool render_thread) const { return (dir_ / (render_thread ? "threaded.png" : "direct.png")).string(); }
    static std::string bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

TEST_F(RenderThreadRun, EndsWithTheDirectRunsVramUnderBothDrivers) {
    struct Case {
        const char* driver;
        const char* resolution;
        const char* present_line;
    };
    std::vector<Case> cases = {
        {"offscreen", "native", "corvane: present thread: start failed; swaps stay on the render thread\n"}};
    // Six sanitized runs take too long for one test: 1x on one driver, 2x on the other.
    if (fs::exists(k_xvfb_run)) cases.push_back({"x11", "480", "corvane: present thread on (3 slots)\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + c.resolution);
        const ::ProgramRun direct = run(c.driver, c.resolution, false);
        ASSERT_EQ(direct.exit_code, 0) << direct.out << direct.err;
        const ::ProgramRun threaded = run(c.driver, c.resolution, true);
        ASSERT_EQ(threaded.exit_code, 0) << threaded.out << threaded.err;
        EXPECT_NE(threaded.out.find("corvane: render thread on (OpenGL, 1 frame(s) in flight)\n"), std::string::npos)
            << threaded.out;
        EXPECT_NE(threaded.out.find(c.present_line), std::string::npos) << threaded.out;
        EXPECT_NE(threaded.out.find(" render_busy="), std::string::npos) << "the frame report shows the render thread";
        EXPECT_FALSE(default_game::exit_vram_crc(direct.out).empty()) << direct.out;
        EXPECT_EQ(default_game::exit_vram_crc(threaded.out), default_game::exit_vram_crc(direct.out));
        if (std::string(c.driver) == "x11") {
            const std::string want = bytes(shot(false));
            EXPECT_FALSE(want.empty()) << direct.out;
            EXPECT_TRUE(bytes(shot(true)) == want) << "the pictures of frame 70 differ";
        }
    }
}
}  // namespace
