// The default game in a scratch folder (tests/support/default_game_copy.h)
// as a test fixture: made before each test, removed after it.
#pragma once
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/default_game_copy.h"
#include "tests/support/test_paths.h"

namespace default_game {
namespace fs = std::filesystem;

// The VRAM checksum of the line CORVANE_EXIT_AFTER_FRAMES=70 ends a run
// with; empty when the output has none.
inline std::string exit_vram_crc(const std::string& out) {
    const std::string key = "corvane: exit after frame 70: vram_crc32=";
    const size_t at = out.find(key);
    return at == std::string::npos ? std::string() : out.substr(at + key.size(), 8);
}

class DefaultGameFolder : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = test_temp_dir("default-game");
        if (!default_game_copy(dir_.string())) GTEST_SKIP() << "the build has no default game";
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
};

}  // namespace default_game
