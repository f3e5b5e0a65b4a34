// The program itself in a scratch folder: a copy of corvane with the build's
// image of the built-in BIOS as bios/openbios.bin, a disc written by mkdisc
// (disc.cue) whose SYSTEM.CNF boots GAME.EXE, a PS-X EXE that returns at
// once (the BIOS then says "the program returned" and the run ends), and
// helpers to run it and read its report files.
#pragma once
#include "core/abi/bios_backend.h"
#include "core/boot/exe_image.h"
#include "platform/hash_crc32.h"
#include "tests/support/json_query.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace program_test {
namespace fs = std::filesystem;

inline const char k_xvfb_run[] = "/usr/bin/xvfb-run";

inline void place_program(const fs::path& to) {
    place_program_file((fs::path(CORVANE_BINARY_DIR) / "corvane").string(), to.string());
}

inline std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PS-X EXE at 0x80100000 whose program is "jr ra; nop".
inline std::string returning_exe() {
    std::string file(4096, '\0');
    const u32 fields[][2] = {{EXE_OFF_ENTRY_PC, 0x80100000u}, {EXE_OFF_LOAD_ADDRESS, 0x80100000u}, {EXE_OFF_TEXT_SIZE, 2048u}};
    std::memcpy(file.data(), "PS-X EXE", 8);
    for (const auto& f : fields) std::memcpy(file.data() + f[0], &f[1], 4);
    const u32 code[] = {0x03E00008u, 0};
    std::memcpy(file.data() + EXE_HEADER_SIZE, code, sizeof code);
    return file;
}

// Lines appear in this order (others may come between them).
inline ::testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& l : lines) {
        const size_t found = text.find(l, at);
        if (found == std::string::npos) return ::testing::AssertionFailure() << "missing after " << at << ": " << l << "\n" << text;
        at = found + l.size();
    }
    return ::testing::AssertionSuccess();
}

class ProgramFixture : public testing::Test {
  protected:
    void SetUp() override {
        const fs::path built = fs::path(CORVANE_BINARY_DIR) / "bios" / "openbios.bin";
        const std::vector<u8> image = read_bytes(built);
        const BiosBackend* builtin = backend_find_builtin();
        if (image.empty() || !builtin || crc32_compute(image.data(), image.size()) != builtin->info->image_crc32)
            GTEST_SKIP() << "the build has no image of its built-in BIOS";
        mkdisc_ = fs::path(CORVANE_BINARY_DIR) / "tools" / "mkdisc" / "mkdisc";
        if (!fs::exists(mkdisc_)) GTEST_SKIP() << "mkdisc is not built";
        dir_ = test_temp_dir("program-run");
        // The program looks for game.toml in every folder above its own: one
        // left above the scratch folder would be played instead.
        for (fs::path up = dir_.parent_path(); !up.empty(); up = up.parent_path()) {
            ASSERT_FALSE(fs::exists(up / "game.toml")) << (up / "game.toml") << " would be found by the program's search";
            if (up == up.root_path()) break;
        }
        fs::create_directories(dir_ / "bios");
        fs::copy_file(built, dir_ / "bios" / "openbios.bin");
        place_program(dir_ / "corvane");
        make_disc("disc", {{"SYSTEM.CNF", "BOOT = cdrom:\\GAME.EXE;1\r\nTCB = 4\r\n"}, {"GAME.EXE", returning_exe()}});
        // The stop signals and a leaked D-Bus or Mesa allocation are not ours
        // (Mesa's frames drawn through SDL's renderer leave some behind once
        // the driver is unloaded).
        std::ofstream(dir_ / "lsan.supp") << "leak:libdbus-1.so\nleak:libGLX_mesa.so\nleak:libSDL2\n";
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // NAME.cue and NAME.bin in the scratch folder, holding the files given.
    void make_disc(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        const fs::path folder = dir_ / ("files-" + name);
        fs::create_directories(folder);
        for (const auto& f : files) std::ofstream(folder / f.first, std::ios::binary) << f.second;
        const ProgramRun made = run_program(mkdisc_.string(), {folder.string(), (dir_ / (name + ".cue")).string()}, {},
                                            dir_.string());
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }
    ::ProgramRun run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        env.push_back("PATH=/usr/bin:/bin");
        return run_program((dir_ / "corvane").string(), args, env, dir_.string());
    }
    JsonQuery query(const char* file, const std::vector<std::string>& expressions) {
        return json_query((dir_ / file).string(), expressions);
    }
    std::string disc() const { return (dir_ / "disc.cue").string(); }
    fs::path dir_;
    fs::path mkdisc_;
};
}  // namespace program_test
