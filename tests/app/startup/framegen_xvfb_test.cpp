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
#include <regex>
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
    ::ProgramRun run(bool generation, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "CORVANE_EXIT_AFTER_FRAMES=70", "SDL_AUDIODRIVER=dummy", "PSX_RENDER_THREAD=1", "PSX_RENDER_THREAD_FRAMES=1", "PSX_FRAME_REPORT_MS=250",
            gl_child_sanitizer_options()};
        if (generation) env.insert(env.end(), {"PSX_FRAME_GEN=1", "PSX_FRAME_GEN_FORCE=1", "PSX_HOST_REFRESH_HZ=120"});
        env.insert(env.end(), extra.begin(), extra.end());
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
    // The pictures of a burst shot of the generated run, by their names:
    // <shot>_<index>_<r or g>_f<flips>.png.
    struct BurstPicture {
        unsigned index;
        char kind;
        std::string path;
    };
    std::vector<BurstPicture> burst_pictures() const {
        const std::regex name("generated\\.png_([0-9]{2})_([rg])_f[0-9]+\\.png");
        std::vector<BurstPicture> found;
        for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
            std::smatch m;
            const std::string file = e.path().filename().string();
            if (std::regex_match(file, m, name))
                found.push_back({(unsigned)std::stoul(m[1].str()), m[2].str()[0], e.path().string()});
        }
        return found;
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
    // A burst of one names its picture for the present that took it.
    const ::ProgramRun generated = run(true, {"PSX_PRESENT_SHOT_BURST=1"});
    ASSERT_EQ(generated.exit_code, 0) << generated.out << generated.err;
    EXPECT_NE(generated.out.find("corvane: Smooth motion (frame generation) on (render thread, from surplus only)\n"),
              std::string::npos)
        << generated.out;
    // Plans arm in the running game: held frames are shown, one per real
    // present, so the real rate follows the frame rate without passing it,
    // and there is at most one in-between frame per real frame at twice the
    // guest's rate. The lines come every 250 ms, so the rates are compared
    // over the whole run (printed to one decimal, measured on two clocks).
    const std::vector<ReportRates> rates = report_rates(generated.out);
    EXPECT_FALSE(rates.empty()) << generated.out;
    bool armed = false;
    double fps = 0.0, real_fps = 0.0, gen_fps = 0.0;
    for (const ReportRates& r : rates) {
        armed = armed || r.real_fps > 0.0;
        fps += r.fps, real_fps += r.real_fps, gen_fps += r.gen_fps;
    }
    const double slack = 0.1 * (double)rates.size();
    EXPECT_LE(real_fps, fps * 1.25 + slack) << generated.out;
    EXPECT_LE(gen_fps, real_fps * 1.25 + slack) << generated.out;
    EXPECT_TRUE(armed) << "no plan armed\n" << generated.out;
    EXPECT_FALSE(default_game::exit_vram_crc(plain.out).empty()) << plain.out;
    EXPECT_EQ(default_game::exit_vram_crc(generated.out), default_game::exit_vram_crc(plain.out));
    if (x11_) {
        const std::string want = bytes(shot(false));
        EXPECT_FALSE(want.empty()) << plain.out;
        const std::vector<BurstPicture> got = burst_pictures();
        ASSERT_EQ(got.size(), 1u) << generated.out;
        // An in-between frame may have taken the shot; a real one shows frame 70.
        if (got[0].kind == 'r') {
            EXPECT_TRUE(bytes(got[0].path) == want) << "the pictures of frame 70 differ";
        }
    }
}

// The exit screenshot as a burst: asked early enough for one present per
// picture, each file named for its kind (real or generated) and flip.
TEST_F(FrameGenerationRun, AnExitBurstShotNamesEachPresentsKind) {
    if (!x11_) GTEST_SKIP() << "no xvfb-run";
    const ::ProgramRun r = run(true, {"PSX_PRESENT_SHOT_BURST=4"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("corvane: exit screenshot " + shot(true) + ": ok\n"), std::string::npos) << r.out;
    bool seen[4] = {};
    for (const BurstPicture& p : burst_pictures())
        if (p.index < 4) seen[p.index] = true;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(seen[i]) << "picture " << i << " of the burst is missing";
}
}  // namespace
