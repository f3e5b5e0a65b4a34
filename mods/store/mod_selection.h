// The user's choice of packages, features, option values and resource
// paths, as kept in "state.toml". Only what the user chose is recorded;
// everything else follows the manifests' defaults (mods/resolve/).
#pragma once
#include <map>
#include <string>

namespace CorvaneV4 {

// Option id to value text: "true" or "false" for a boolean, the plain
// decimal for an integer, the value for a choice.
using ModOptionValues = std::map<std::string, std::string>;

// The choice for one feature of a package.
struct ModFeatureSelection {
    bool enabled = false;
    // True when `enabled` records a choice; false: the feature follows its
    // manifest's default_enabled.
    bool has_choice = false;
    ModOptionValues values;
    std::map<std::string, std::string> resources;  // resource id to path text

    bool operator==(const ModFeatureSelection&) const = default;
};

// The choice for one package. The empty selection (all defaults) stands
// for a package without an entry.
struct ModSelection {
    bool enabled = false;  // the package switch; means something only for a legacy package
    std::string version;   // empty: the highest version in the catalog
    ModOptionValues values;  // the legacy package's own option values
    std::map<std::string, ModFeatureSelection> features;  // by feature id

    bool operator==(const ModSelection&) const = default;
};

}  // namespace CorvaneV4
