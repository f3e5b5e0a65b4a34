// One package version as its manifest.toml declares it, fully checked by
// ModPackageManager::read_manifest: everything that reads a package reads
// these records and relies on their rules holding. Vectors keep the
// manifest's order.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

namespace CorvaneV4 {

struct ModAuthorLink {
    std::string name;  // non-empty, unique in the package
    std::string url;   // http:// or https://
};

// A game image the package is for.
struct ModTarget {
    std::string game_id;      // non-empty
    std::string exe_sha256;   // may be empty; not checked here
    std::string disc_sha256;  // may be empty; not checked here
};

struct ModDependency {
    std::string id;              // id rule
    std::string version = "*";   // requirement text, matched by mod_version_satisfies
};

// A unit the user switches on and off.
struct ModFeature {
    std::string id;  // id rule, unique in the package
    std::string name;  // non-empty
    std::string author;
    std::string description;
    std::string group = "General";
    i32 channel = 0;  // ModChannel; the package's when the feature names none
    bool default_enabled = false;
    bool hidden = false;
    // Only the synthetic feature "legacy" of a package without [[feature]]
    // tables: the selection's package-level fields switch and configure it.
    bool package_level = false;
};

enum ModOptionType : i32 { MOD_OPTION_BOOLEAN = 0, MOD_OPTION_CHOICE = 1, MOD_OPTION_INTEGER = 2 };

struct ModChoice {
    std::string value;
    std::string label;
};

// A value the user picks for a feature. Every value is text: "true" or
// "false", a choice's value, or an integer's plain decimal.
struct ModOption {
    std::string feature;  // owning feature ("legacy" in a legacy package)
    std::string id;       // id rule, unique within its feature
    std::string label;
    std::string description;
    std::string group = "General";
    i32 type = MOD_OPTION_BOOLEAN;  // ModOptionType
    std::string default_value;
    s64 min = 0;   // integer options: lowest value
    s64 max = 0;   // integer options: highest value
    s64 step = 1;  // integer options: grid spacing counted from min
    std::vector<ModChoice> choices;  // choice options, in manifest order
    std::string disabled_by;  // a boolean option of the same feature; empty = none
};

// A trusted plug-in that a feature activates.
struct ModPlugin {
    std::string feature;
    std::string id;  // id rule; not checked against the registry here
    s64 order = 0;   // the 0-based position among the package's plug-ins unless given
    // Netplay role: at most one is set.
    bool local_view = false;
    bool input = false;
    bool host_output = false;
};

struct ModPackage {
    i32 format_version = 0;  // 1 to 9
    std::string id;
    std::string version;  // semantic version text
    std::string name;     // non-empty
    std::string author;
    std::vector<ModAuthorLink> author_links;
    std::string description;
    std::string license;
    std::string source_name;  // "Project page" when only the URL is given
    std::string source_url;
    std::string resolver = "declarative";  // or "builtin:" and a resolver id
    std::string prepare;  // trusted media-preparer plug-in id; empty = none
    std::string save_compatibility = "shared";  // or "isolated"
    i32 channel = 0;  // ModChannel
    std::filesystem::path directory;  // the folder holding the manifest
    std::vector<ModTarget> targets;   // at least one
    std::vector<ModDependency> dependencies;
    std::vector<std::string> conflicts;  // package ids
    std::vector<ModFeature> features;
    std::vector<ModOption> options;
    std::vector<ModPlugin> plugins;
};

}  // namespace CorvaneV4
