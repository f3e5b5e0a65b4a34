// The default game with [runtime] overlay_cache = true in a scratch folder,
// the build's toolchain folder beside the program, and the run's exit line
// read back: what the native tier's program tests share.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"

namespace overlay_program {

namespace fs = std::filesystem;

inline const fs::path k_toolchain = fs::path(CORVANE_BINARY_DIR) / "overlay_toolchain";

struct ExitLine {
    bool found = false;
    std::string vram_crc;
    unsigned long long overlay = 0;   // overlay_interpreted
};

inline ExitLine exit_line(const std::string& out, int frame) {
    ExitLine e;
    const std::string head = "corvane: exit after frame " + std::to_string(frame) + ": ";
    const size_t at = out.find(head);
    if (at == std::string::npos) return e;
    char crc[16] = {}, boot[16] = {};
    unsigned long long interpreted = 0;
    e.found = std::sscanf(out.c_str() + at + head.size(),
                          "vram_crc32=%8s boot_point=%15s interpreted_after_boot=%llu overlay_interpreted=%llu", crc,
                          boot, &interpreted, &e.overlay) == 4;
    e.vram_crc = crc;
    return e;
}

// The default game with the overlay cache on, run from `dir`.
class OverlayTierProgram : public default_game::DefaultGameFolder {
  protected:
    void SetUp() override {
        DefaultGameFolder::SetUp();
        if (IsSkipped()) return;
        if (!fs::exists(k_toolchain / "python" / "python") || !fs::exists(k_toolchain / "compiler.txt"))
            GTEST_SKIP() << "the build has no overlay toolchain folder with a compiler";
        enable_overlay_cache(dir_);
        fs::create_directory_symlink(k_toolchain, dir_ / "overlay_toolchain");
    }
    static void enable_overlay_cache(const fs::path& dir) {
        const fs::path toml = dir / "demo" / "game.toml";
        std::ifstream in(toml);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("[runtime]\n");
        ASSERT_NE(at, std::string::npos);
        text.insert(at + 10, "overlay_cache = true\n");
        std::ofstream(toml) << text;
    }
    // Headless until `frames`, with its own memory cards (a card the game
    // saved to would change what it draws) and any further variables.
    static ::ProgramRun headless(const fs::path& dir, const std::string& cards, int frames,
                                 std::vector<std::string> env = {}) {
        env.push_back("PATH=/usr/bin:/bin");
        env.push_back("CORVANE_EXIT_AFTER_FRAMES=" + std::to_string(frames));
        return run_program((dir / "corvane").string(), {"--headless", "--memcard-dir", (dir / cards).string()}, env,
                           dir.string());
    }
};

}  // namespace overlay_program
