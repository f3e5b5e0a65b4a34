// The default game in a scratch folder (tests/support/default_game_copy.h)
// as a test fixture: made before each test, removed after it.
#pragma once
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/support/default_game_copy.h"
#include "tests/support/test_paths.h"

namespace default_game {
namespace fs = std::filesystem;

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
