// The post-effect chain in the program: the default game at 1x in a
// 640x480 window under Xvfb with PSX_POST_SHADER naming a one-pass preset
// that inverts the colour, against a run whose preset is broken (reported
// once, the picture left plain). Frame 70 of the first is the second's
// with every channel inverted, within 1/255.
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

class PostEffectsDefaultGame : public default_game::DefaultGameFolder {
  protected:
    ProgramRun run(const std::string& preset, const fs::path& shot) {
        const std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
            "PSX_HOST_REFRESH_HZ=60", "CORVANE_EXIT_AFTER_FRAMES=70", "CORVANE_EXIT_SCREENSHOT=" + shot.string(),
            "PSX_INTERNAL_RESOLUTION=native", "PS1_OSTRAND_WINDOW_WIDTH=640", "PS1_OSTRAND_WINDOW_HEIGHT=480",
            "PSX_POST_SHADER=" + preset, gl_child_sanitizer_options()};
        ProgramRun r = run_under_xvfb((dir_ / "corvane").string(), {"--renderer", "opengl"}, env, dir_.string(),
                                      "-screen 0 800x600x24");
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("corvane: exit screenshot " + shot.string() + ": ok\n"), std::string::npos) << r.out;
        return r;
    }
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
}  // namespace

TEST_F(PostEffectsDefaultGame, AnInvertingPresetInvertsThePlainPicture) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    std::ofstream(dir_ / "invert.glsl") << "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n";
    const std::string invert = (dir_ / "invert.pfx").string(), broken = (dir_ / "broken.pfx").string();
    std::ofstream(invert) << "pfx 1\npass invert\n  shader invert.glsl\n  input u_tex source\n";
    std::ofstream(broken) << "pfx 1\npass invert\n  input u_tex source\n";

    const fs::path plain_shot = dir_ / "plain.png", invert_shot = dir_ / "invert.png";
    const ProgramRun plain = run(broken, plain_shot);
    EXPECT_EQ(count(plain.out, "corvane: post effect '" + broken + "' not loaded: pass 'invert' has no shader\n"), 1u)
        << plain.out;
    const ProgramRun inverted = run(invert, invert_shot);
    EXPECT_EQ(count(inverted.out, "corvane: post shader '" + invert + "' (1 passes)\n"), 1u) << inverted.out;

    const picture_rule::Picture a = picture_rule::load(plain_shot), b = picture_rule::load(invert_shot);
    ASSERT_FALSE(a.rgb.empty());
    ASSERT_EQ(a.w, 640);
    ASSERT_EQ(a.h, 480);
    ASSERT_EQ(b.w, a.w);
    ASSERT_EQ(b.h, a.h);
    size_t wrong = 0, first = a.rgb.size();
    for (size_t i = 0; i < a.rgb.size(); ++i)
        if (std::abs(255 - (int)a.rgb[i] - (int)b.rgb[i]) > 1) {
            if (first == a.rgb.size()) first = i;
            ++wrong;
        }
    EXPECT_EQ(wrong, 0u) << "first at byte " << first;
    // The plain picture is not flat: the inversion was tested on a picture.
    size_t lit = 0;
    for (u8 v : a.rgb) lit += v > 16;
    EXPECT_GT(lit, a.rgb.size() / 20);
}
