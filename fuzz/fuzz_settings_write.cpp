// The settings writer's edit of one [controller] flag, and the reading
// back. Input: a flag byte (bit 0 the value, the bits above pick the key),
// then settings.toml. An edit that was made must leave a file that parses
// with the key set to the value; a refused one must leave the file as it
// was. A file the loader already refused before the edit (a section bound
// to a value, "video = 1") is refused after it too: that is not the
// writer's doing, so only the writer's own promise is checked there.
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "config/settings.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string read_back(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int fuzz_settings_write(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const k_keys[] = {"multitap", "multitap_analog", "deadzone", "p1_mode"};
    const bool value = data[0] & 1;
    const char* key = k_keys[(data[0] >> 1) % 4];
    const std::string path = fuzz_write_file("settings.toml", data + 1, size - 1);
    const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
    bool loaded_before = true;
    try {
        (void)config_load_settings_toml(path);
    } catch (const std::exception&) {
        loaded_before = false;
    }
    if (!config_set_controller_flag(path, key, value)) {
        if (read_back(path) != before) fuzz_fail("a refused edit changed the file");
        return 0;
    }
    UserSettings s;
    try {
        s = config_load_settings_toml(path);
    } catch (const std::exception&) {
        if (loaded_before) fuzz_fail("an edited settings file does not load");
        return 0;
    }
    if (s.parse_failed) fuzz_fail("an edited settings file does not parse");
    if (key == k_keys[0] && (!s.multitap_set || s.multitap != value)) fuzz_fail("multitap does not read back");
    if (key == k_keys[1] && (!s.multitap_analog_set || s.multitap_analog != value))
        fuzz_fail("multitap_analog does not read back");
    return 0;
}
