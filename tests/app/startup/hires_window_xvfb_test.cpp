// The default game in high-resolution-window mode: with the GPU limit
// lowered to 4096 and 8x supersampling asked for, the full VRAM surface
// stops at 4x, so start-up keeps VRAM at 1x and the displayed area at 8x,
// and the display presents from its window tile at 8x. Windowed under
// Xvfb; skipped without xvfb-run or a default game.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/gl_child_env.h"

namespace fs = std::filesystem;

namespace {
const char k_xvfb_run[] = "/usr/bin/xvfb-run";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HiresWindowDefaultGame : public default_game::DefaultGameFolder {};
}  // namespace

TEST_F(HiresWindowDefaultGame, TheDisplayPresentsFromItsTileAtEightX) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    std::ofstream(dir_ / "settings.toml") << "[video]\nsupersampling = 8\n";
    const std::vector<std::string> env = {
        "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "PSX_HOST_REFRESH_HZ=60", "CORVANE_EXIT_AFTER_FRAMES=30", "PSX_GL_MAX_DIM=4096",
        "PS1_OSTRAND_WINDOW_WIDTH=640", "PS1_OSTRAND_WINDOW_HEIGHT=480", gl_child_sanitizer_options()};
    const ProgramRun r = run_under_xvfb((dir_ / "corvane").string(), {"--renderer", "opengl"}, env, dir_.string(),
                                        "-screen 0 800x600x24");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("corvane: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture "
                         "4096, budget 2048 MiB); keeping VRAM at 1x and the displayed area at 8x (high-resolution "
                         "window)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("corvane: GL GPU pipeline ready (internal scale 8x windowed, "), std::string::npos) << r.out;
    const size_t at = r.out.find("corvane: GL high-resolution window x=[");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(") at 8x: "), std::string::npos) << line;
    EXPECT_EQ(count(r.out, "does not fit beside"), 0u) << r.out;
    EXPECT_EQ(count(r.out, "failed to allocate; that display presents at 1x"), 0u) << r.out;
}
