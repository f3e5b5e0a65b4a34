// manifest.toml: the package manager's whole manifest reader, on a package
// folder of its own. A manifest it accepts must keep the record's promises.
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/manifest/mod_values.h"

using namespace CorvaneV4;

namespace {
void check_record(const ModPackage& p) {
    if (p.format_version < 1 || p.format_version > 9) fuzz_fail("format_version out of range");
    if (!mod_is_valid_id(p.id) || !mod_parse_semver(p.version).valid || p.name.empty()) fuzz_fail("bad identity");
    if (p.targets.empty() || p.features.empty()) fuzz_fail("no target or no feature");
    for (const ModOption& o : p.options) {
        if (!mod_find_feature(p.features, o.feature)) fuzz_fail("option of no feature");
        if (!mod_option_accepts(o, o.default_value)) fuzz_fail("option default not accepted");
    }
    for (const ModPlugin& plugin : p.plugins)
        if (!mod_is_valid_id(plugin.id) || !mod_find_feature(p.features, plugin.feature)) fuzz_fail("bad plug-in");
}
}  // namespace

int fuzz_manifest(const uint8_t* data, size_t size) {
    std::error_code ec;
    std::filesystem::create_directories(fuzz_temp_dir() + "package", ec);
    const std::string path = fuzz_write_file("package/manifest.toml", data, size);
    ModPackage package;
    std::string error;
    if (ModPackageManager::read_manifest(path, package, &error)) {
        check_record(package);
    } else if (error.compare(0, path.size() + 2, path + ": ") != 0) {
        fuzz_fail("error text without the path prefix");
    }
    return 0;
}
