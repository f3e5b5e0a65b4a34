/*
 * Sets up a runnable copy of the build's demo in a given folder, once both its game.toml and its
 * cue sheet are found.
 */
#include "tests/support/default_game_copy.h"

#include <filesystem>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

bool default_game_copy(const std::string& dir) {
    const fs::path build(CORVANE_BINARY_DIR);
    if (!fs::exists(build / "demo" / "game.toml") || !fs::exists(build / "demo" / "corvane-demo.cue")) return false;
    const fs::path d(dir);
    fs::create_directories(d / "bios");
    fs::create_directories(d / "demo");
    fs::copy_file(build / "bios" / "openbios.bin", d / "bios" / "openbios.bin", fs::copy_options::overwrite_existing);
    fs::copy_file(build / "demo" / "game.toml", d / "demo" / "game.toml", fs::copy_options::overwrite_existing);
    // Unlike the copies above, this does not overwrite: a program already at the target makes it
    // throw.
    place_program_file((build / "corvane").string(), (d / "corvane").string());
    return true;
}
