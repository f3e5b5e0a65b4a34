// Package records and selections built in code for the selection rules
// and the selection file.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "mods/manifest/mod_package.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/store/mod_selection.h"

namespace resolve_test {

using namespace CorvaneV4;

inline ModFeature feature(const char* id, const char* name, bool default_enabled, bool package_level = false) {
    ModFeature f;
    f.id = id;
    f.name = name;
    f.default_enabled = default_enabled;
    f.package_level = package_level;
    return f;
}

inline ModOption option(const char* feature, const char* id, const char* label, i32 type, const char* default_value) {
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.label = label;
    o.type = type;
    o.default_value = default_value;
    o.min = -100;
    o.max = 100;
    return o;
}

inline ModConstraint requires_feature(const char* owner, const char* needed, const char* option = "",
                                      const char* value = "") {
    ModConstraint c;
    c.feature = owner;
    c.kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
    c.requires_feature = needed;
    c.requires_option = option;
    c.requires_value = value;
    return c;
}

inline ModConstraint ordered(const char* owner, i32 direction, std::vector<std::string> options) {
    ModConstraint c;
    c.feature = owner;
    c.kind = MOD_CONSTRAINT_ORDERED_INTEGER;
    c.direction = direction;
    c.options = std::move(options);
    return c;
}

// Features "hud" ("HUD", on by default), "speed" (no display name, off by
// default) and "extra" ("Extra", off); options speed/low "Low" 1, speed/high
// "High" 5, hud/mode (no label) "fast" and hud/size "Size" 2.
inline ModPackage feature_package() {
    ModPackage p;
    p.id = "pkg";
    p.version = "1.0.0";
    p.features = {feature("hud", "HUD", true), feature("speed", "", false), feature("extra", "Extra", false)};
    p.options = {option("speed", "low", "Low", MOD_OPTION_INTEGER, "1"),
                 option("speed", "high", "High", MOD_OPTION_INTEGER, "5"),
                 option("hud", "mode", "", MOD_OPTION_CHOICE, "fast"),
                 option("hud", "size", "Size", MOD_OPTION_INTEGER, "2")};
    return p;
}

// A package without [[feature]] tables: the package-level "legacy" with
// the options a "A" 1 and b "B" 2.
inline ModPackage legacy_package() {
    ModPackage p;
    p.id = "old";
    p.version = "1.0.0";
    p.features = {feature("legacy", "Old", false, true)};
    p.options = {option("legacy", "a", "A", MOD_OPTION_INTEGER, "1"),
                 option("legacy", "b", "B", MOD_OPTION_INTEGER, "2")};
    return p;
}

inline ModFeatureSelection choice(bool enabled, bool has_choice, const ModOptionValues& values = {},
                                  const std::map<std::string, std::string>& resources = {}) {
    ModFeatureSelection f;
    f.enabled = enabled;
    f.has_choice = has_choice;
    f.values = values;
    f.resources = resources;
    return f;
}

// A [[requirement]] of `owner` on feature `feature` of `package`.
inline ModRequirement needs(const char* owner, const char* package, const char* feature, const char* version = "*",
                            const ModConditions& conditions = {}) {
    ModRequirement r;
    r.feature = owner;
    r.package = package;
    r.requires_feature = feature;
    r.version = version;
    r.conditions = conditions;
    return r;
}

// A [[resource]] labelled with its id.
inline ModResource resource(const char* feature, const char* id, const char* format, const char* default_path = "",
                            const char* shared_source = "") {
    ModResource r;
    r.feature = feature;
    r.id = id;
    r.label = id;
    r.format = format;
    r.default_path = default_path;
    r.shared_source = shared_source;
    return r;
}

// Puts the version into the manager's catalogue as a refresh would.
inline void catalog_add(ModPackageManager& manager, const ModPackage& p) { manager.catalog[p.id][p.version] = p; }

}  // namespace resolve_test
