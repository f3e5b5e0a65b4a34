// Dynamic resolution end to end: the default game in a window under Xvfb
// with `[video] supersampling = 4` and PSX_DYNRES=1 offers the levels 1x..4x,
// switches to the forced level 2 (the timing line on standard output, the
// step row in the trace), and its screenshot of frame 70 agrees by the
// picture rule with that of a run fixed at 2x, which has no dynamic
// resolution at all.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/default_game_fixture.h"
#include "tests/support/picture_rule.h"
#include "tests/support/run_program.h"
#include "tests/support/gl_child_env.h"

namespace fs = std::filesystem;

namespace {
const char k_xvfb_run[] = "/usr/bin/xvfb-run";

// A file that cannot be opened reads as an empty string, so a missing game.toml or trace shows up
// as a failed check in the caller.
std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DynresDefaultGame : public default_game::DefaultGameFolder {
  protected:
    // The game's own configuration asks for `scale`.
    void set_supersampling(int scale) {
        // Only the scratch copy made by SetUp is edited, not the build's own file. The text
        // `supersampling = 2` must be in it; if it is not, the ASSERT leaves just this method and
        // the file stays as it was.
        const fs::path toml = dir_ / "demo" / "game.toml";
        std::string text = read_text(toml);
        const std::string from = "supersampling = 2";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, from.size(), "supersampling = " + std::to_string(scale));
        // The temporary stream closes at the end of this statement, so the new text is written out
        // before the next run reads it.
        std::ofstream(toml) << text;
    }
    ProgramRun run(const std::string& shot, const std::vector<std::string>& extra) {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                        "PSX_HOST_REFRESH_HZ=60",
                                        "CORVANE_EXIT_AFTER_FRAMES=70",
                                        "CORVANE_EXIT_SCREENSHOT=" + (dir_ / shot).string(),
                                        gl_child_sanitizer_options()};
        env.insert(env.end(), extra.begin(), extra.end());
        const ProgramRun r =
            run_under_xvfb((dir_ / "corvane").string(), {}, env, dir_.string(), "-screen 0 800x600x24");
        // A method that returns a value cannot use ASSERT_*, so a failure here is recorded and the
        // test goes on with the output.
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("corvane: exit screenshot " + (dir_ / shot).string() + ": ok\n"), std::string::npos)
            << r.out;
        return r;
    }
};
}  // namespace

TEST_F(DynresDefaultGame, ForcedLevelTwoAgreesWithAFixedTwoXRun) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    // This run has to come first: it takes its 2x from the game.toml as SetUp copied it, which
    // set_supersampling rewrites below.
    const ProgramRun fixed = run("fixed.png", {});
    EXPECT_NE(fixed.out.find("corvane: GL GPU pipeline ready (internal scale 2x, "), std::string::npos) << fixed.out;
    EXPECT_EQ(fixed.out.find("dynamic resolution"), std::string::npos) << fixed.out;

    set_supersampling(4);
    const fs::path trace = dir_ / "dynres.csv";
    const ProgramRun dyn = run("dynres.png", {"PSX_DYNRES=1", "PSX_DYNRES_FORCE=2", "PSX_DYNRES_TIMING=1",
                                              "PSX_DYNRES_TRACE=" + trace.string()});
    // `at` moves up to each match, so the lines must come in this order: the pipeline starts at
    // the 4x ceiling and only then steps down to 2x. A line that is not found leaves `at` alone,
    // and the later ones are still looked for.
    size_t at = 0;
    for (const char* line :
         {"corvane: GL dynamic resolution: levels 1x..4x (surfaces allocated at the level, ceiling 4x)\n",
          "corvane: GL GPU pipeline ready (internal scale 4x, ", "corvane: dynamic resolution 4x -> 2x in ",
          "corvane: dynamic resolution on: "}) {
        const size_t found = dyn.out.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << dyn.out;
        if (found != std::string::npos) at = found;
    }
    size_t timing_lines = 0;
    for (size_t p = dyn.out.find(" ms (drain "); p != std::string::npos; p = dyn.out.find(" ms (drain ", p + 1))
        ++timing_lines;
    // The step goes straight from 4 to 2; stopping at 3 on the way or switching again later would
    // raise the count.
    EXPECT_EQ(timing_lines, 1u) << "one switch, one timing line\n" << dyn.out;
    const std::string rows = read_text(trace);
    EXPECT_EQ(rows.rfind("t_s,level,load,late,vblank_hz,decision\n", 0), 0u) << rows;
    // The level column already holds the new level, 2; load, late and vblank_hz are empty on a
    // step row, hence the four commas before the decision.
    EXPECT_NE(rows.find(",2,,,,step 4->2 "), std::string::npos) << rows;

    const picture_rule::Picture a = picture_rule::load(dir_ / "fixed.png");
    const picture_rule::Picture b = picture_rule::load(dir_ / "dynres.png");
    ASSERT_FALSE(a.rgb.empty());
    ASSERT_FALSE(b.rgb.empty());
    // The disagreement count depends on which picture comes first, so a failure prints it both
    // ways.
    EXPECT_TRUE(picture_rule::agree(a, b)) << picture_rule::disagreeing(a, b) << " and "
                                           << picture_rule::disagreeing(b, a) << " pixels disagree of " << a.w * a.h;
}
