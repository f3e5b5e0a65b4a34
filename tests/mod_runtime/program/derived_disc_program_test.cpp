// The mod launch on the default game, end to end: a legacy package whose
// derived disc is a delta (made here with xdelta3) from the game's data
// file to the same disc rebuilt by mkdisc with a recoloured TEX.BIN. The
// derived disc is built once, cached, mounted with the stock sheet's audio
// track, and runs exactly like the rebuilt disc mounted directly; a package
// made for another disc refuses the launch; the bundled HD-texture package
// gets its default pack folder, bound in state.toml.
#include "tests/mod_runtime/program/mod_program_fixture.h"

namespace fs = std::filesystem;
using namespace mod_program;

namespace {

std::string vram_crc(const std::string& out) { return mod_program::vram_crc(out, 200); }

class ModLaunch : public ModProgram {
  protected:
    ::ProgramRun run(const std::string& cards, std::vector<std::string> args = {}) {
        return ModProgram::run(cards, 200, std::move(args));
    }
};

}  // namespace

TEST_F(ModLaunch, DerivedDiscBuildsOnceAndRunsLikeTheRebuiltDisc) {
    const fs::path build(CORVANE_BINARY_DIR);
    const fs::path stock_cue = build / "demo" / "corvane-demo.cue";
    const fs::path stock_bin = build / "demo" / "corvane-demo.bin";
    ASSERT_TRUE(rebuild_disc());

    // The rebuilt disc mounted directly, with no mods folder at all.
    const ::ProgramRun direct = run("cards-direct", {"--disc", (dir_ / "mod.cue").string()});
    ASSERT_EQ(direct.exit_code, 0) << direct.out << direct.err;
    const std::string direct_crc = vram_crc(direct.out);
    ASSERT_FALSE(direct_crc.empty()) << direct.out;
    const ::ProgramRun stock = run("cards-stock");
    ASSERT_EQ(stock.exit_code, 0) << stock.out << stock.err;
    ASSERT_NE(vram_crc(stock.out), direct_crc) << "the recoloured cube shows in the frame";

    // The package: the delta, made for the stock data file only.
    const fs::path pkg = dir_ / "mods" / "installed" / "legacy.tex" / "1.0.0";
    fs::create_directories(pkg);
    int status = 0;
    run_shell_capture("xdelta3 -e -f -s '" + stock_bin.string() + "' '" + (dir_ / "mod.bin").string() + "' '" +
                          (pkg / "tex.vcdiff").string() + "' 2>&1",
                      &status);
    ASSERT_EQ(status, 0);
    std::ofstream(pkg / "manifest.toml")
        << "format_version = 1\nid = \"legacy.tex\"\nversion = \"1.0.0\"\nname = \"Recoloured cube\"\n\n[[target]]\n"
           "game_id = \"CRVN-00001\"\ndisc_sha256 = \""
        << digest_of(stock_bin) << "\"\n\n[[derived_disc]]\npatch = \"tex.vcdiff\"\npatch_sha256 = \""
        << digest_of(pkg / "tex.vcdiff") << "\"\noutput_size = " << fs::file_size(dir_ / "mod.bin")
        << "\noutput_sha256 = \"" << digest_of(dir_ / "mod.bin") << "\"\n";
    std::ofstream(dir_ / "mods" / "state.toml") << "format_version = 2\n\n[[package]]\nid = \"legacy.tex\"\nenabled = true\n";
    fs::copy(build / "mods" / "bundled", dir_ / "mods" / "bundled", fs::copy_options::recursive);
    fs::create_symlink("/usr/bin/xdelta3", dir_ / "xdelta3");

    const ::ProgramRun first = run("cards-first");
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    const size_t built = first.out.find("corvane: cached derived disc " + (dir_ / "mods" / "cache").string() + "/");
    ASSERT_NE(built, std::string::npos) << first.out;
    const std::string image = first.out.substr(built + 29, first.out.find('\n', built) - built - 29);
    ASSERT_EQ(image.size() > 4 ? image.substr(image.size() - 4) : "", ".bin");
    const std::string sheet = image.substr(0, image.size() - 4) + ".cue";
    EXPECT_NE(first.out.find("corvane: building derived disc for legacy.tex...\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("corvane: stock disc remains " + stock_cue.string() + "; mounting private mod cache " + sheet +
                             "\n"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(vram_crc(first.out), direct_crc);

    // The bundled HD-texture package got its default folders, and the
    // commit saved the binding.
    const fs::path packs = dir_ / "mods" / "texture-packs" / "CRVN-00001";
    EXPECT_TRUE(fs::is_directory(packs / "replacements"));
    EXPECT_TRUE(fs::is_directory(packs / "dumps"));
    std::ifstream state_in(dir_ / "mods" / "state.toml");
    const std::string state((std::istreambuf_iterator<char>(state_in)), std::istreambuf_iterator<char>());
    EXPECT_NE(state.find(packs.string()), std::string::npos) << state;

    const ::ProgramRun second = run("cards-second");
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_EQ(count_of(second.out, "corvane: building derived disc"), 0u) << second.out;
    EXPECT_EQ(count_of(second.out, "corvane: cached derived disc"), 0u) << second.out;
    EXPECT_NE(second.out.find("mounting private mod cache " + sheet), std::string::npos) << second.out;
    EXPECT_EQ(vram_crc(second.out), direct_crc);

    // The same package on the rebuilt disc: its target names another disc.
    const ::ProgramRun refused = run("cards-refused", {"--disc", (dir_ / "mod.cue").string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("corvane: cannot launch with selected mods: "), std::string::npos) << refused.err;
    EXPECT_TRUE(vram_crc(refused.out).empty());
}

// A manifest that does not read is reported and ignored; with nothing
// selected the game boots exactly as without a mods folder.
TEST_F(ModLaunch, IgnoredManifestAndNothingSelectedBootAsBefore) {
    const ::ProgramRun plain = run("cards-plain");
    ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
    const fs::path broken = dir_ / "mods" / "installed" / "broken" / "1.0.0";
    fs::create_directories(broken);
    std::ofstream(broken / "manifest.toml") << "id = \n";
    const ::ProgramRun with = run("cards-mods");
    ASSERT_EQ(with.exit_code, 0) << with.out << with.err;
    EXPECT_NE(with.err.find("corvane: mod manifest ignored: "), std::string::npos) << with.err;
    EXPECT_EQ(vram_crc(with.out), vram_crc(plain.out));
    EXPECT_FALSE(vram_crc(plain.out).empty()) << plain.out;
}
