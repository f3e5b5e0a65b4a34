// Writes TOML texts into a fresh folder that is its own project root and
// loads them, for the configuration tests.
#pragma once
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include <toml/exception.hpp>

#include "config/game_config.h"
#include "tests/support/test_paths.h"

// A [game] table that needs no executable.
#define CONFIG_TEST_GAME_TABLE                                                                                      \
    "[game]\nname = \"Demo\"\nexe = \"demo.exe\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n" \
    "text_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n"
inline const char* const k_game_only = CONFIG_TEST_GAME_TABLE;
// The least whole game.toml: [game] and the required [recompiler] seeds.
inline const char* const k_game_table = CONFIG_TEST_GAME_TABLE "[recompiler]\nseeds = \"seeds.txt\"\n";

class ConfigDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test_temp_dir(std::string("config-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_ + "/licenses");
        write("licenses/corvane-LICENSE", "");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
    std::string write(const std::string& rel, const std::string& text) const {
        std::ofstream(path(rel), std::ios::binary) << text;
        return path(rel);
    }
    // game.toml holding the plain [game] table followed by `body`.
    GameConfig load(const std::string& body) const {
        return config_load_game_toml(write("game.toml", std::string(k_game_table) + body));
    }
    // The text of the exception a load of `text` (a whole file) throws.
    std::string error_of_file(const std::string& text) const {
        try {
            config_load_game_toml(write("game.toml", text));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no error)";
    }
    std::string error_of(const std::string& body) const { return error_of_file(std::string(k_game_table) + body); }
    // The kind of failure a load of `text` (a whole file) ends with: "type"
    // (the TOML library's type error), "key" (key not found), "runtime" (our
    // own messages), "none" or "other".
    std::string failure_kind_of_file(const std::string& text) const {
        try {
            config_load_game_toml(write("game.toml", text));
        } catch (const toml::type_error&) {
            return "type";
        } catch (const std::out_of_range&) {
            return "key";
        } catch (const std::runtime_error&) {
            return "runtime";
        } catch (...) {
            return "other";
        }
        return "none";
    }
    // "<absolute path of game.toml>: <message>"
    std::string at_file(const std::string& message) const { return path("game.toml") + ": " + message; }

    std::string dir_;
};

// A loaded file and the checks its values must pass.
struct AcceptedCase {
    const char* what;
    std::string text;   // the whole file or a body, as the test says
    std::function<void(const GameConfig&)> check;
};

// A file refused with exactly `want`.
struct RefusedCase {
    const char* what;
    std::string text;
    std::string want;
};
