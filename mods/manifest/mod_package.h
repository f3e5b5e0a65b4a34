// One package version as its manifest.toml declares it, fully checked by
// ModPackageManager::read_manifest: everything that reads a package reads
// these records and relies on their rules holding. Vectors keep the
// manifest's order.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/types.h"

namespace CorvaneV4 {

struct ModSelection;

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

// Option values of the owning feature under which an entry applies: option
// id to value text, ordered by id. Holds when every listed option has
// exactly its value; an empty map always holds.
using ModConditions = std::map<std::string, std::string>;

// A file or folder a feature needs from the user or ships itself. Verified
// media (a "size" or "sha256" key, or a disc or cartridge image) must be a
// file of exactly `size` bytes with that digest; the check happens on use.
struct ModResource {
    std::string feature;  // owning feature ("legacy" in a legacy package)
    std::string id;       // id rule, unique within its feature
    std::string label;    // non-empty
    std::string description;
    std::string file_patterns;  // offered when the user picks a file; not interpreted here
    std::string file_description;
    std::string format = "file";  // "file", "folder", "directory", "psx-disc" or "n64-rom"
    bool required = false;
    u64 size = 0;        // verified media: 1 to 512 MiB; 0 otherwise
    std::string sha256;  // verified media: the digest; empty otherwise
    std::string shared_source;  // id of a shared source binding; only on inputs
    bool input_only = false;    // read only by the package's media preparer
    bool hidden = false;
    std::string default_path;  // safe package-relative file or folder; empty = none
};

enum ModConstraintKind : i32 { MOD_CONSTRAINT_ORDERED_INTEGER = 0, MOD_CONSTRAINT_REQUIRES_FEATURE = 1 };
enum ModConstraintDirection : i32 { MOD_NONDECREASING = 0, MOD_NONINCREASING = 1 };

// A relation inside the package: integer options whose values stay ordered,
// or a feature that needs another feature (and maybe one of its values).
struct ModConstraint {
    std::string feature;  // owning feature
    i32 kind = MOD_CONSTRAINT_ORDERED_INTEGER;  // ModConstraintKind
    i32 direction = MOD_NONDECREASING;          // ordered_integer: ModConstraintDirection
    std::vector<std::string> options;  // ordered_integer: two or more distinct integer options of `feature`
    std::string requires_feature;      // requires_feature: a feature of this package
    std::string requires_option;       // requires_feature: an option of it, or empty
    std::string requires_value;        // the value that option must have; empty with it
};

// A feature of another package that the owning feature needs.
struct ModRequirement {
    std::string feature;  // owning feature
    std::string package;  // id rule; never this package
    std::string version = "*";  // requirement text, non-empty
    std::string requires_feature;  // id rule
    ModConditions conditions;
};

enum ModPatchTarget : i32 { MOD_TARGET_MAIN_EXE = 0, MOD_TARGET_DISC_RAW = 1, MOD_TARGET_DISC_USER = 2 };
enum ModIntegerOp : i32 { MOD_OP_EQ = 0, MOD_OP_NE, MOD_OP_LT, MOD_OP_LE, MOD_OP_GT, MOD_OP_GE };

// One piece of a sparse patch: literal bytes, or an integer option's value
// in an encoding, at `offset` inside the guard.
struct ModPatchField {
    s64 offset = 0;
    std::vector<u8> literal;  // empty for an option-driven field
    std::string option;       // empty for a literal field
    u32 encoding = 0;         // ModEncoding
    s64 addend = 0;
};

// A guarded byte replacement in the main executable in guest RAM or in the
// disc image: nothing is written unless the guard matches. Exactly one form
// is used: literal (`replace`), option-driven (`from_option`) or sparse
// (`fields`).
struct ModPatch {
    std::string feature;  // owning feature ("legacy" in a legacy package)
    i32 target = MOD_TARGET_MAIN_EXE;  // ModPatchTarget
    // main_exe: guest address; disc targets: byte offset into the image as
    // a run of sectors of the target's size (2352 raw, 2048 user data).
    u64 location = 0;
    std::vector<u8> expected;  // the guard, non-empty
    std::vector<u8> replace;   // literal form: as long as the guard
    std::string from_option;   // option-driven form: an integer option of `feature`
    u32 encoding = 0;          // option-driven form: ModEncoding
    s64 from_offset = 0;       // option-driven form: position of the value in the guard
    s64 addend = 0;            // option-driven form: added before encoding
    bool omit_when_default = false;  // left out while the option holds its default
    std::string when_option;  // the first entry of `conditions`, empty when none
    std::string when_value;
    ModConditions conditions;
    bool has_when_integer = false;
    std::string when_integer_option;  // an integer option of `feature`
    i32 when_integer_op = MOD_OP_EQ;  // ModIntegerOp
    s64 when_integer_value = 0;
    std::vector<ModPatchField> fields;  // sparse form, non-empty
    s64 order = 0;  // application order; the 0-based position unless given
};

// A range of the disc image replaced by a file of the package.
struct ModOverlay {
    std::string feature;
    i32 target = MOD_TARGET_DISC_RAW;  // MOD_TARGET_DISC_RAW or MOD_TARGET_DISC_USER
    u64 offset = 0;   // first byte of the range in the target's byte space
    std::filesystem::path file;  // inside the package directory
    std::string sha256;  // the file's digest
    std::string expected_sha256;  // digest of the stock bytes covered, or empty
    u64 size = 0;  // the file's length: the range's length, at least 1
    ModConditions conditions;
    // A feature state of some package (which need not exist) the overlay
    // applies under.
    bool has_when_feature = false;
    std::string when_package;
    std::string when_feature;
    bool when_enabled = true;
    s64 order = 0;  // the 0-based position among the overlays unless given
};

// A trusted plug-in that a feature activates.
struct ModPlugin {
    std::string feature;
    std::string id;  // id rule; not checked against the registry here
    ModConditions conditions;
    s64 order = 0;   // the 0-based position among the package's plug-ins unless given
    // Netplay role: at most one is set.
    bool local_view = false;
    bool input = false;
    bool host_output = false;
};

// A whole modified disc image of a legacy package: a VCDIFF delta applied
// to the user's disc.
struct ModDerivedDisc {
    std::string kind = "vcdiff";
    std::filesystem::path patch;  // the delta, a regular file inside the package
    std::string patch_sha256;
    s64 output_size = 0;  // at least 1
    std::string output_sha256;
    std::string when_option;  // the first entry of `conditions`, empty when none
    std::string when_value;
    ModConditions conditions;  // on the options of "legacy"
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
    std::vector<ModConstraint> constraints;
    std::vector<ModRequirement> requirements;
    std::vector<ModPatch> patches;
    std::vector<ModOverlay> overlays;
    std::vector<ModPlugin> plugins;
    std::vector<ModResource> resources;
    std::vector<ModDerivedDisc> derived_discs;  // legacy packages only

    // Whether every constraint of `package` holds under `selection`
    // (mods/resolve/mod_runtime_constraints.h). On false, the first failing
    // constraint in manifest order: its owning feature in `feature`, the
    // reason in `message` (both required); on true neither is touched.
    static bool constraints_hold(const ModPackage& package, const ModSelection& selection, std::string* feature,
                                 std::string* message);
};

}  // namespace CorvaneV4
