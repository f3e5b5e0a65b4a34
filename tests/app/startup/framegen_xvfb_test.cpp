// The default game with frame generation on the render thread (forced, so
// plans are made whatever the display's rate): generation switches on with
// the render thread, plans arm at real presents (the frame report's real
// present rate rises above 0 and never passes the frame rate: each held
// frame is shown once; in-between frames are drawn when the render thread
// has the time), and the run ends like the run without it with the same
// VRAM (drawing in-between frames leaves the real frames alone) and, in a
// window, the same picture of its last frame unless an in-between frame
// was the one shot.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/gl_child_env.h"

namespace fs = std::filesystem;

namespace {
const char k_xvfb_run[] = "/usr/bin/xvfb-run";

class FrameGenerationRun : public default_game::DefaultGameFolder {
  protected:
    ::ProgramRun run(bool generation) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "CORVANE_EXIT_AFTER_FRAMES=70", "SDL_AUDIODRIVER=dummy", "PSX_RENDER_THREAD=1", "PSX_RENDER_THREAD_FRAMES=1", "PSX_FRAME_REPORT_MS=1000",
            gl_child_sanitizer_options()};
        if (generation) env.insert(env.end(), {"PSX_FRAME_GEN=1", "PSX_FRAME_GEN_FORCE=1", "PSX_HOST_REFRESH_HZ=120"});
        if (!x11_) env.push_back("SDL_VIDEODRIVER=offscreen");
        else env.push_back("CORVANE_EXIT_SCREENSHOT=" + shot(generation));
        const std::vector<std::string> args = {"--renderer", "opengl", "--memcard-dir", (dir_ / "cards").string()};
        return x11_ ? run_under_xvfb((dir_ / "corvane").string(), args, env, dir_.string())
                    : run_program((dir_ / "corvane").string(), args, env, dir_.string());
    }
    std::string shot(bool generation) const { return (dir_ / (generation ? "generated.png" : "plain.png")).string(); }
    static std::string bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool x11_ = fs::exists(k_xvfb_run);
};

// The frame, real present and generated present rates of each frame-report line.
struct ReportRates {
    double fps, real_fps, gen_fps;
};
std::vector<ReportRates> report_rates(const std::string& out) {
    std::vector<ReportRates> rates;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("corvane: frames=", 0) != 0) continue;
        const size_t fps = line.find(" fps="), real = line.find(" real_fps="), gen = line.find(" gen_fps=");
        if (fps == std::string::npos || real == std::string::npos || gen == std::string::npos) continue;
        rates.push_back(
            {std::stod(line.substr(fps + 5)), std::stod(line.substr(real + 10)), std::stod(line.substr(gen + 9))});
    }
    return rates;
}

TEST_F(FrameGenerationRun, SwitchesOnWithTheRenderThreadAndLeavesTheSameVram) {
    const ::ProgramRun plain = run(false);
    ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
    const ::ProgramRun generated = run(true);
    ASSERT_EQ(generated.exit_code, 0) << generated.out << generated.err;
    EXPECT_NE(generated.out.find("corvane: Smooth motion (frame generation) on (render thread, from surplus only)\n"),
              std::string::npos)
        << generated.out;
    // Plans arm in the running game: held frames are shown, one per real
    // present, so the real rate follows the frame rate without passing it
    // (the rates are printed to one decimal and measured on two clocks).
    const std::vector<ReportRates> rates = report_rates(generated.out);
    EXPECT_FALSE(rates.empty()) << generated.out;
    bool armed = false, in_between = false;
    for (const ReportRates& r : rates) {
        armed = armed || r.real_fps > 0.0;
        in_between = in_between || r.gen_fps > 0.0;
        EXPECT_LE(r.real_fps, r.fps * 1.25 + 0.1) << generated.out;
        // At most one in-between frame per real frame at twice the guest's rate.
        EXPECT_LE(r.gen_fps, r.real_fps * 1.25 + 0.1) << generated.out;
    }
    EXPECT_TRUE(armed) << "no plan armed\n" << generated.out;
    EXPECT_FALSE(default_game::exit_vram_crc(plain.out).empty()) << plain.out;
    EXPECT_EQ(default_game::exit_vram_crc(generated.out), default_game::exit_vram_crc(plain.out));
    if (x11_) {
        const std::string want = bytes(shot(false));
        EXPECT_FALSE(want.empty()) << plain.out;
        const std::string got = bytes(shot(true));
        EXPECT_FALSE(got.empty()) << generated.out;
        // An in-between frame may have taken the shot; a real one shows frame 70.
        if (!in_between) {
            EXPECT_TRUE(got == want) << "the pictures of frame 70 differ";
        }
    }
}
}  // namespace
