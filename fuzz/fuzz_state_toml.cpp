// state.toml: the package manager's selection reader, in a mods folder of
// its own. A file it accepts must hold only valid ids, and what the save
// then writes must read back to the same selection.
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/manifest/mod_values.h"

using namespace CorvaneV4;

namespace {
void check_ids(const ModPackageManager& m) {
    for (const auto& [name, path] : m.sources)
        if (!mod_is_valid_id(name)) fuzz_fail("source name against the id rule");
    for (const auto& [id, selection] : m.selections) {
        if (!mod_is_valid_id(id)) fuzz_fail("package id against the id rule");
        for (const auto& [feature, choice] : selection.features) {
            if (!mod_is_valid_id(feature) || !choice.has_choice) fuzz_fail("bad feature choice");
            for (const auto& [resource, path] : choice.resources)
                if (!mod_is_valid_id(resource)) fuzz_fail("resource id against the id rule");
        }
    }
}
}  // namespace

int fuzz_state_toml(const uint8_t* data, size_t size) {
    const std::string mods = fuzz_temp_dir() + "mods";
    std::error_code ec;
    std::filesystem::create_directories(mods, ec);
    const std::string path = fuzz_write_file("mods/state.toml", data, size);
    ModPackageManager m(mods);
    std::string error;
    if (!m.load_state(&error)) {
        if (error.compare(0, path.size() + 2, path + ": ") != 0) fuzz_fail("error text without the path prefix");
        return 0;
    }
    check_ids(m);
    if (!m.save_state(&error)) fuzz_fail("a selection that was read cannot be saved");
    if (std::filesystem::exists(path + ".tmp", ec)) fuzz_fail("the temporary file was left");
    ModPackageManager back(mods);
    if (!back.load_state(&error)) fuzz_fail("what the save wrote does not read");
    if (back.selections != m.selections || back.sources != m.sources) fuzz_fail("the saved selection reads back otherwise");
    return 0;
}
