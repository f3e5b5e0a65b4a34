// settings.toml: the player's settings file.
#include <exception>

#include "config/settings.h"
#include "fuzz/fuzz_support.h"

int fuzz_settings_toml(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_file("settings.toml", data, size);
    try {
        (void)config_load_settings_toml(path);
    } catch (const std::exception&) {
        // A section bound to a value is the one refusal that escapes.
    }
    return 0;
}
