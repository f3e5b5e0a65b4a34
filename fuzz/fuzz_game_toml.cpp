// game.toml: the whole loader (TOML syntax, every section's checks).
#include <exception>

#include "config/game_config.h"
#include "fuzz/fuzz_support.h"

int fuzz_game_toml(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_file("game.toml", data, size);
    try {
        (void)config_load_game_toml(path);
    } catch (const std::exception&) {
        // Refusals are the loader's answer to bad input.
    }
    return 0;
}
