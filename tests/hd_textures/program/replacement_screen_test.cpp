// Replacements on screen: the default game in a window under Xvfb with the
// OpenGL renderer, its exit screenshot counted for magenta pixels. A run
// without a pack has none; the cube's texture replaced by solid magenta
// through a config.yaml pack (its dump name) or a Hashes.ini pack (the
// CRC-32 of the upload) fills a good part of the picture. The Hashes.ini
// run saves slot 0, whose upload tracking goes beside the state; a run
// that loads it with the same pack shows the replacement at once, one with
// another pack is told the tracking does not fit and shows none.
#include "hd_textures/names/vram_hash.h"
#include "present/png_write.h"
#include "tests/support/default_game_fixture.h"
#include "tests/support/picture_rule.h"
#include "tests/support/run_program.h"
#include "tests/support/gl_child_env.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace {
namespace fs = std::filesystem;

const char k_xvfb_run[] = "/usr/bin/xvfb-run";

std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Solid magenta, twice the cube texture's size.
void put_magenta(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::vector<u8> rgba(128 * 128 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;
        rgba[i + 2] = 255;
        rgba[i + 3] = 255;
    }
    FILE* f = std::fopen(p.string().c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(png_write_rgba(f, rgba.data(), 128, 128));
    std::fclose(f);
}

size_t magenta_pixels(const picture_rule::Picture& pic) {
    size_t n = 0;
    for (size_t i = 0; i + 2 < pic.rgb.size(); i += 3)
        n += pic.rgb[i] > 200 && pic.rgb[i + 1] < 64 && pic.rgb[i + 2] > 200;
    return n;
}

class ReplacementScreen : public default_game::DefaultGameFolder {
  protected:
    struct Shot {
        ProgramRun run;
        size_t magenta = 0;
    };
    // `pack` empty: no pack. `frames` ends the run and takes its screenshot.
    Shot run(const std::string& tag, const fs::path& pack, int frames, std::vector<std::string> extra = {}) {
        const fs::path shot = dir_ / (tag + ".png");
        std::vector<std::string> env = {
            "PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
            "PSX_HOST_REFRESH_HZ=60", "CORVANE_EXIT_AFTER_FRAMES=" + std::to_string(frames),
            "CORVANE_EXIT_SCREENSHOT=" + shot.string(), "PSX_INTERNAL_RESOLUTION=native",
            "PS1_OSTRAND_WINDOW_WIDTH=640", "PS1_OSTRAND_WINDOW_HEIGHT=480", gl_child_sanitizer_options()};
        if (!pack.empty()) {
            env.push_back("PS1_OSTRAND_HD_TEXTURE_ROOT=" + pack.string());
            env.push_back("PS1_OSTRAND_HD_REPLACEMENTS=1");
        }
        env.insert(env.end(), extra.begin(), extra.end());
        Shot s;
        s.run = run_under_xvfb((dir_ / "corvane").string(),
                               {"--renderer", "opengl", "--memcard-dir", (dir_ / "cards").string()}, env,
                               dir_.string(), "-screen 0 800x600x24");
        EXPECT_EQ(s.run.exit_code, 0) << tag << "\n" << s.run.out << s.run.err;
        EXPECT_NE(s.run.out.find("corvane: exit screenshot " + shot.string() + ": ok\n"), std::string::npos)
            << tag << "\n" << s.run.out;
        const picture_rule::Picture pic = picture_rule::load(shot);
        EXPECT_EQ(pic.w * pic.h, 640 * 480) << tag;
        s.magenta = magenta_pixels(pic);
        return s;
    }
};

// What both tests upload for the cube: TEX.BIN, 64 x 64 halfwords.
std::vector<u8> cube_texture_bytes() {
    return read_bytes(fs::path(CORVANE_BINARY_DIR) / "demo" / "files" / "TEX.BIN");
}
constexpr size_t k_many = 640 * 480 / 50;

TEST_F(ReplacementScreen, ConfigYamlKindAndNoPack) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    const std::vector<u8> tex = cube_texture_bytes();
    ASSERT_EQ(tex.size(), 64u * 64u * 2u);

    const Shot plain = run("plain", "", 70);
    EXPECT_EQ(plain.magenta, 0u);

    // The cube's dump name, recoloured.
    std::vector<u16> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (u16)(tex[2 * i] | tex[2 * i + 1] << 8);
    char dump_name[96];
    std::snprintf(dump_name, sizeof dump_name, "texupload-C16-%016" PRIX64 "-64x64-0-0-64x64.png",
                  hash_vram_words(texels.data(), texels.size()));
    const fs::path yaml_pack = dir_ / "yaml-pack";
    put_magenta(yaml_pack / "replacements" / dump_name);
    const Shot yaml = run("yaml", yaml_pack, 70);
    EXPECT_GT(yaml.magenta, k_many);
}

TEST_F(ReplacementScreen, HashesIniKindAndItsTrackingBesideASlot) {
    if (!fs::exists(k_xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    const std::vector<u8> tex = cube_texture_bytes();
    ASSERT_EQ(tex.size(), 64u * 64u * 2u);

    // "<crc>-0.png", the CRC-32 as zlib computes it.
    char crc_name[32];
    std::snprintf(crc_name, sizeof crc_name, "%08lx-0.png", crc32(0, tex.data(), (uInt)tex.size()));
    const fs::path hashes_pack = dir_ / "hashes-pack";
    put_magenta(hashes_pack / crc_name);
    std::ofstream(hashes_pack / "Hashes.ini") << "# the cube\n";
    const Shot hashes = run("hashes", hashes_pack, 70, {"CORVANE_SAVE_AFTER_FRAMES=60"});
    EXPECT_NE(hashes.run.out.find("corvane: texture pack '" + hashes_pack.string() + "': 1 replacements, 0 ambiguous, "),
              std::string::npos)
        << hashes.run.out;
    EXPECT_GT(hashes.magenta, k_many);
    const std::string slot = (dir_ / "cards" / "openbios" / "state_80011540_slot00").string();
    ASSERT_TRUE(fs::exists(slot + ".pst")) << hashes.run.out;
    ASSERT_TRUE(fs::exists(slot + ".hdres"));
    EXPECT_GT(fs::file_size(slot + ".hdres"), 16u + 24u);

    // Loaded at start-up, before the game uploads anything: only the slot's
    // tracking can find the cube's texture in the loaded VRAM.
    const Shot loaded = run("loaded", hashes_pack, 3, {"PSX_LOAD_SLOT=0"});
    EXPECT_NE(loaded.run.out.find("savestate: LOADED slot 0"), std::string::npos) << loaded.run.out;
    EXPECT_EQ(loaded.run.out.find("not restored"), std::string::npos) << loaded.run.out;
    EXPECT_GT(loaded.magenta, k_many);

    // Another pack (one image more) does not fit the slot's tracking.
    const fs::path other_pack = dir_ / "other-pack";
    fs::create_directories(other_pack);
    fs::copy(hashes_pack, other_pack, fs::copy_options::recursive);
    put_magenta(other_pack / "1-1.png");
    const Shot other = run("other", other_pack, 3, {"PSX_LOAD_SLOT=0"});
    EXPECT_NE(other.run.out.find("savestate: slot 0 HD texture residency not restored (different pack or VRAM); "
                                 "replacements resume on new uploads\n"),
              std::string::npos)
        << other.run.out;
    EXPECT_EQ(other.magenta, 0u);
}
}  // namespace
