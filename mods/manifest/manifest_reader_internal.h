// What the table readers of ModPackageManager::read_manifest share. A rule
// violation throws ManifestRuleError with its message; read_manifest turns
// the first error of any kind into its answer.
#pragma once
#include <stdexcept>

#include "mods/manifest/manifest_toml_internal.h"
#include "mods/manifest/mod_package.h"

namespace CorvaneV4 {

struct ManifestRuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void manifest_fail(const char* message) { throw ManifestRuleError(message); }

// A package without [[feature]] tables carries only the synthetic "legacy".
inline bool manifest_is_legacy(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].package_level;
}

// [[feature]] (or the synthetic feature) and [[option]].
void manifest_read_features(ManifestTable root, ModPackage& package);
void manifest_read_options(ManifestTable root, ModPackage& package);
// [[plugin]].
void manifest_read_plugins(ManifestTable root, ModPackage& package);

}  // namespace CorvaneV4
