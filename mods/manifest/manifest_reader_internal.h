// What the table readers of ModPackageManager::read_manifest share. A rule
// violation throws ManifestRuleError with its message; read_manifest turns
// the first error of any kind into its answer.
#pragma once
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "mods/manifest/manifest_toml_internal.h"
#include "mods/manifest/mod_package.h"

namespace CorvaneV4 {

struct ManifestRuleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void manifest_fail(const char* message) { throw ManifestRuleError(message); }
[[noreturn]] inline void manifest_fail(const std::string& message) { throw ManifestRuleError(message); }

// A package without [[feature]] tables carries only the synthetic "legacy".
inline bool manifest_is_legacy(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].package_level;
}

// The owning feature named by a table: its required "feature", or
// "legacy" in a legacy package (which ignores the key).
std::string manifest_owning_feature(ManifestTable table, const ModPackage& package);
// The integer option `id` of `feature`, or null.
const ModOption* manifest_integer_option(const ModPackage& package, std::string_view feature, std::string_view id);
// Fails with `what` + " has unknown field: " + the first key of the table
// (in table order) that is not among `allowed`.
void manifest_check_keys(ManifestTable table, std::initializer_list<std::string_view> allowed, const char* what);
// The sub-table at `key` (the reader's error for another kind), checked
// as above.
ManifestTable manifest_closed_subtable(ManifestTable table, const char* key, std::initializer_list<std::string_view> allowed,
                                       const char* what);

// The condition keys "when_option", "when_value" and "when" of one element
// of the table named `table` ("requirement", "patch", "overlay", "plugin"
// or "derived_disc"), on the options of `feature`, into `conditions`.
// Every message starts with the table name.
ModConditions& mod_read_conditions(ManifestTable element, const std::vector<ModOption>& options,
                                   std::string_view feature, ModConditions& conditions, const char* table);

// [[feature]] (or the synthetic feature) and [[option]].
void manifest_read_features(ManifestTable root, ModPackage& package);
void manifest_read_options(ManifestTable root, ModPackage& package);
// [[resource]].
void manifest_read_resources(ManifestTable root, ModPackage& package);
// [[constraint]], then [[requirement]].
void manifest_read_constraints(ManifestTable root, ModPackage& package);
void manifest_read_requirements(ManifestTable root, ModPackage& package);
// [[patch]].
void manifest_read_patches(ManifestTable root, ModPackage& package);
// [[overlay]], [[plugin]] and [[derived_disc]].
void manifest_read_overlays(ManifestTable root, ModPackage& package);
void manifest_read_plugins(ManifestTable root, ModPackage& package);
void manifest_read_derived_discs(ManifestTable root, ModPackage& package);

}  // namespace CorvaneV4
