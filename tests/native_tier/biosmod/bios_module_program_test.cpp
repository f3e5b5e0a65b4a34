// A player's BIOS image turned into a module end to end: the default game
// started with the build's variant of the built-in BIOS image (no linked
// backend matches it) builds the module with the toolchain beside the
// program, caches it, and boots through it to the same exit line and card
// bytes as the built-in backend; the next launch loads the cached module,
// and a corrupt cached module is rejected, deleted and built again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The CRC-32 of the build's variant image, as the cache file name shows it.
std::string variant_crc_hex(const fs::path& image) {
    const std::string bytes = read_file(image);
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08X", ~crc);
    return text;
}

class BiosModuleProgram : public default_game::DefaultGameFolder {
  protected:
    ProgramRun run(const std::string& cards, bool variant) {
        std::vector<std::string> args = {"--headless", "--memcard-dir", (dir_ / cards).string()};
        if (variant) args.insert(args.end(), {"--bios", (dir_ / "bios" / "openbios_variant.bin").string()});
        return run_program((dir_ / "corvane").string(), args,
                           {"PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy", "CORVANE_EXIT_AFTER_FRAMES=70"},
                           dir_.string());
    }
    std::string cards(const std::string& folder) {
        return read_file(dir_ / folder / "card1.mcd") + read_file(dir_ / folder / "card2.mcd");
    }
};

TEST_F(BiosModuleProgram, AVariantImageIsBuiltOnceCachedAndRebuiltWhenCorrupt) {
    const fs::path build(CORVANE_BINARY_DIR);
    const fs::path variant = build / "bios" / "openbios_variant.bin";
    ASSERT_TRUE(fs::exists(variant)) << "the build makes the variant image";
    ASSERT_TRUE(fs::exists(build / "overlay_toolchain" / "bios_module_build.py"));
    fs::copy_file(variant, dir_ / "bios" / "openbios_variant.bin");
    fs::create_directory_symlink(build / "overlay_toolchain", dir_ / "overlay_toolchain");
    const std::string module =
        (dir_ / "cache/bios/linux-x64/bm2_0bea7895_f2" / ("TESTVARIANT_" + variant_crc_hex(variant) + ".so")).string();
    const std::string loaded = "psx_bios_module: loaded " + module + " (TESTVARIANT, CRC ";

    const ProgramRun builtin = run("cards-builtin", false);
    ASSERT_EQ(builtin.exit_code, 0) << builtin.out << builtin.err;
    const std::string crc = default_game::exit_vram_crc(builtin.out);
    ASSERT_FALSE(crc.empty()) << builtin.out;

    // First launch: the notice, the build with its command and output, the load.
    const ProgramRun first = run("cards-module", true);
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_NE(first.err.find("Preparing your BIOS"), std::string::npos) << first.err;
    const std::string building = "psx_bios_module: building TESTVARIANT backend from " + (dir_ / "bios").string() +
                                 "/openbios_variant.bin with gcc (one-time; this can take a while)\n";
    const size_t at = first.out.find(building);
    ASSERT_NE(at, std::string::npos) << first.out;
    EXPECT_EQ(first.out.compare(at + building.size(), 18, "psx_bios_module: \""), 0) << first.out;
    EXPECT_NE(first.out.find("--stem TESTVARIANT --out \"" + module + "\" --flavor 2 --arch-abi linux-x64 --compiler gcc"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("bios_module_build: translating "), std::string::npos) << "the builder's own output";
    EXPECT_NE(first.out.find(loaded), std::string::npos) << first.out;
    EXPECT_TRUE(fs::is_regular_file(module));
    EXPECT_EQ(default_game::exit_vram_crc(first.out), crc) << first.out;
    EXPECT_EQ(cards("cards-module"), cards("cards-builtin"));

    // Second launch: the cached module, no build and no notice.
    const ProgramRun second = run("cards-cached", true);
    ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("building TESTVARIANT"), std::string::npos) << second.out;
    EXPECT_EQ(second.err.find("Preparing your BIOS"), std::string::npos) << second.err;
    EXPECT_NE(second.out.find(loaded), std::string::npos) << second.out;
    EXPECT_EQ(default_game::exit_vram_crc(second.out), crc);

    // A corrupt cached module: rejected, deleted, built again.
    std::ofstream(module, std::ios::binary | std::ios::trunc) << "not a shared object";
    const ProgramRun third = run("cards-rebuilt", true);
    ASSERT_EQ(third.exit_code, 0) << third.out << third.err;
    EXPECT_NE(third.out.find("psx_bios_module: cached module " + module + " rejected: dlopen failed ("), std::string::npos)
        << third.out;
    EXPECT_NE(third.out.find(") (rebuilding)\n"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find(building), std::string::npos) << third.out;
    EXPECT_NE(third.out.find(loaded), std::string::npos) << third.out;
    EXPECT_EQ(default_game::exit_vram_crc(third.out), crc);
}

}  // namespace
