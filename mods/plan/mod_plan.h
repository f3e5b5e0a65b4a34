// The resolved mod plan: everything the mod runtime applies for one launch
// of the game (guarded writes into the main executable and the disc, disc
// overlay payloads, a derived disc, trusted plug-ins, bound resources) and
// the effective selection it came from, or, when the user's choice cannot
// run, every reason why. ModPackageManager::resolve
// (mods/manifest/mod_package_manager.h) makes it; afterwards it is a plain
// value. An inactive plan is never applied.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "mods/manifest/mod_package.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/media/mod_donor_media.h"
#include "platform/types.h"

namespace CorvaneV4 {

// Targets of writes and overlays (the ModPatchTarget numbers).
constexpr u32 PLAN_TARGET_MAIN_EXE = MOD_TARGET_MAIN_EXE;    // guest RAM, by 32-bit address
constexpr u32 PLAN_TARGET_DISC_RAW = MOD_TARGET_DISC_RAW;    // the disc as 2352-byte raw sectors
constexpr u32 PLAN_TARGET_DISC_USER = MOD_TARGET_DISC_USER;  // the disc as 2048-byte user-data sectors

// "main_exe", "disc_raw" or "disc_user"; "unknown" for any other number.
const char* mod_plan_target_name(u32 target);
// One byte of a target as the plan's messages name it, e.g.
// "disc_user:0x10-0x11" (lower-case hex, no leading zeros).
std::string mod_describe_byte_range(u32 target, u64 position);

// A sparse piece of a write: only these bytes are written.
struct PlanWriteField {
    u64 offset = 0;      // from the write's address; inside the guard
    std::vector<u8> bytes;  // non-empty
};

// A guarded write: nothing is written unless `expected` is found at
// `address`. Either `replacement` (as long as the guard) or `fields`
// (sorted by offset, disjoint, inside the guard; `replacement` empty).
struct PlanWrite {
    u32 target = PLAN_TARGET_MAIN_EXE;
    u64 address = 0;  // main_exe: guest address; disc targets: byte offset into the target's stream
    std::vector<u8> expected;
    std::vector<u8> replacement;
    std::vector<PlanWriteField> fields;
    std::string package_id;
    std::string feature_id;  // "legacy" for a legacy package
};

// A package file whose bytes replace a range of the disc. The payload was
// read and checked against its digest during resolution.
struct PlanOverlay {
    u32 target = PLAN_TARGET_DISC_RAW;  // disc_raw or disc_user
    u64 offset = 0;
    std::vector<u8> bytes;  // non-empty
    std::string sha256;     // lower-case digest of `bytes`
    std::string expected_sha256;  // digest the stock bytes under it must have; empty = none
    std::string package_id;
    std::string feature_id;
};

// A whole modified disc image built from the user's disc by a delta.
struct PlanDerivedDisc {
    std::string kind;  // "vcdiff"
    std::filesystem::path patch;  // the delta file inside the package
    std::string patch_sha256;
    u64 output_size = 0;
    std::string output_sha256;
    std::string package_id;
};

// A trusted plug-in to activate, with its netplay role (at most one flag).
struct ActivePlugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
    u8 local_view = 0;
    u8 input = 0;
    u8 host_output = 0;
};

// A file or folder bound to a resource of an enabled feature; verified
// donor media travel with it, shared by every copy of the plan.
struct PlanResourceBinding {
    std::string package_id;
    std::string feature_id;
    std::string resource_id;
    std::filesystem::path path;
    std::string format;  // "file", "folder", "directory", "psx-disc" or "n64-rom"
    std::string sha256;  // declared digest of verified media; empty = none
    ModDonorMedia media;  // set exactly when `sha256` is not empty
};

// Why two owners could not both have their way. `message` is also in the
// plan's errors.
struct PlanConflict {
    std::string message;
    std::string location;  // "plugin:<id>", a byte location, or "requirement:<package>/<feature>"
    std::string first_package;  // the entry that failed (the later one, or the requiring feature)
    std::string first_feature;
    std::string second_package;  // what it failed against
    std::string second_feature;
};

// A feature switched on because another feature requires it.
struct PlanImplicitActivation {
    std::string package_id;
    std::string feature_id;
    std::string required_by_package;
    std::string required_by_feature;
};

struct ModPlan {
    bool active = false;
    std::string id;  // 64 lower-case hex digits when active; empty otherwise
    // Active packages, dependencies first; the records belong to the
    // manager's catalogue and stay valid until it is rebuilt.
    std::vector<const ModPackage*> packages;
    std::vector<PlanWrite> writes;
    std::vector<PlanOverlay> overlays;
    std::vector<PlanDerivedDisc> derived_discs;  // at most one when active
    std::vector<ActivePlugin> plugins;  // ids unique
    std::vector<PlanResourceBinding> resources;
    std::vector<PlanConflict> conflicts;
    std::vector<PlanImplicitActivation> implicit_activations;
    ModSelections selections;  // the effective selection; empty when inactive
    std::vector<std::string> errors;  // in the order found; empty exactly when active
};

// The text the plan id digests: one line per fact of what the plan applies
// (the disc, each package's version, feature states and option values,
// every write, overlay, derived disc, plug-in and resource binding), each
// ended by a line feed. Reads plan.packages and plan.selections.
std::string mod_plan_fingerprint_text(const ModPlan& plan, const std::string& disc_sha256);

}  // namespace CorvaneV4
