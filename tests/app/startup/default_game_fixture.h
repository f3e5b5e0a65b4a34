// The default game in a scratch folder: a copy of corvane (a hard link)
// with the build's BIOS image and the game.toml the build writes beside the
// program, as the program finds them when it is given no game and no disc.
#pragma once
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace default_game {
namespace fs = std::filesystem;

class DefaultGameFolder : public testing::Test {
  protected:
    void SetUp() override {
        const fs::path build(CORVANE_BINARY_DIR);
        if (!fs::exists(build / "demo" / "game.toml") || !fs::exists(build / "demo" / "corvane-demo.cue"))
            GTEST_SKIP() << "the build has no default game";
        dir_ = test_temp_dir("default-game");
        fs::create_directories(dir_ / "bios");
        fs::create_directories(dir_ / "demo");
        fs::copy_file(build / "bios" / "openbios.bin", dir_ / "bios" / "openbios.bin");
        fs::copy_file(build / "demo" / "game.toml", dir_ / "demo" / "game.toml");
        place_program_file((build / "corvane").string(), (dir_ / "corvane").string());
        std::ofstream(dir_ / "lsan.supp") << "leak:libdbus-1.so\nleak:libGLX_mesa.so\nleak:libSDL2\n";
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

}  // namespace default_game
