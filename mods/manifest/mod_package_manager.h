// The package manager of the mod-package code: reading one package
// version's manifest.toml (mods/manifest/), the catalogue of the package
// store under the mods folder and the user's selection in "state.toml"
// (mods/store/), and the selected version of a package (mods/resolve/).
// One instance lives in the mod runtime; only the emulation thread uses it.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mods/manifest/mod_package.h"
#include "mods/store/mod_selection.h"

namespace CorvaneV4 {

struct ModImplicitActivation;
struct ModPlan;
struct ModRequirementFailure;

// Selections by package id, ordered by id as bytes.
using ModSelections = std::map<std::string, ModSelection>;

class ModPackageManager {
  public:
    // Reads and checks the manifest file at `path` (format versions 1 to
    // 9) into `package`. True when every rule holds. False otherwise, with
    // "<path>: <message>" in `error` when it is not null: the first failing
    // check in reading order, or the TOML reader's message. After false
    // the record holds a partial read and must not be used. Throws
    // nothing; keeps no state.
    static bool read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error);

    explicit ModPackageManager(std::string mods_folder = std::string()) : mods_root(std::move(mods_folder)) {}

    // A new mods folder: the catalogue, the selection and the sources are
    // emptied; the diagnostics stay.
    void reset(const std::string& mods_folder);

    // Rebuilds `catalog` and `diagnostics` from disk: first the move of the
    // older "packages" folder into "installed", then the roots "bundled"
    // and "installed" (a version in both is taken from "installed"). False
    // only when a root cannot be listed ("cannot scan packages: " and the
    // system's message in `error`); "installed" is then not scanned.
    bool refresh(std::string* error);
    // The move of "packages"/id/version into "installed"; what cannot be
    // moved stays and is reported in one diagnostic line. Never follows or
    // removes through a link.
    void migrate_legacy_catalog();
    // Adds the valid versions under one store root (id/version/
    // manifest.toml) to `catalog`; an absent root is an empty store.
    bool scan_store(const std::filesystem::path& root, std::string* error);

    // The version of a package, or null. An empty version asks for the
    // highest (mod_compare_versions; of equal ones the first in key order).
    // Valid until the next refresh or reset.
    const ModPackage* find_package(const std::string& id, const std::string& version) const;
    // The version the selection names (the highest when it names none);
    // null when that version is not in the catalogue.
    const ModPackage* find_selected_package(const std::string& id) const;
    // Selected package ids, in order, that have no version in the catalogue.
    std::vector<std::string> inactive_selections() const;

    // The selection as the packages' [[requirement]] entries need it
    // (mods/resolve/mod_requirements.h): `selections` plus every needed
    // feature that had to be switched on. Appends one record per implicit
    // activation and one per unmet requirement (record and message text)
    // to the lists that are not null. Never changes the manager.
    ModSelections check_selection(std::vector<ModImplicitActivation>* activations,
                                  std::vector<ModRequirementFailure>* failures,
                                  std::vector<std::string>* messages) const;

    // The plan for one game identity (mods/plan/mod_plan.h): the checked
    // selection turned into guarded writes, overlays, a derived disc,
    // plug-ins and resource bindings, or an inactive plan listing every
    // problem found. `exe_sha256` and `disc_sha256` are compared exactly
    // with the packages' [[target]] digests. With `skip_preparer_resources`
    // the resources of packages that name a media preparer are not bound.
    // Reads payload files and donor media; never changes the manager.
    ModPlan resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                    bool skip_preparer_resources) const;
    // The effective text of an option under the selection `plan` recorded
    // for the package (the empty selection when it recorded none): the
    // stored value, else the option's default. Empty when that version of
    // the package is not installed or the option is unknown.
    std::string plan_option_value(const ModPlan& plan, const std::string& package_id, const std::string& feature_id,
                                  const std::string& option_id) const;

    // Binds a resource of the selected version to an existing file or
    // folder of the resource's kind (mods/resolve/mod_resources.h): in the
    // feature's choice, or once for all packages when the resource names a
    // shared source. False with the reason in `error` (when not null) and
    // nothing changed. Neither saves nor checks the selection.
    bool set_feature_resource(const std::string& id, const std::string& feature, const std::string& resource,
                              const std::filesystem::path& path, std::string* error);
    // The effective path of a resource of the selected version: the bound
    // shared source or the first path another package provides, else the
    // chosen path, else a default inside the package folder; empty when none.
    std::filesystem::path resource_path(const std::string& id, const std::string& feature,
                                        const std::string& resource) const;

    // The media preparation pass before a launch: no media preparer is
    // installed, so the first package (by id) that targets `game_id`, names
    // a preparer and has an enabled feature under the checked selection
    // fails it with "<name>: media preparer is not installed" in `error`.
    // The disc, the imports folder and the flag are not used. Changes
    // nothing.
    bool prepare_media(const std::string& game_id, const std::string& disc_path, const std::string& imports_folder,
                       std::string* error, bool flag) const;

    // Reads "state.toml" of the mods folder into `selections` and
    // `sources` (both emptied first). True when the file is absent or read
    // whole; false with "<path>: <message>" in `error`, keeping what was
    // read before the fault.
    bool load_state(std::string* error);
    // Writes `selections` and `sources` to "state.toml" through a
    // temporary file renamed over it: the old file stays unless the new
    // one is complete.
    bool save_state(std::string* error) const;

    std::string mods_root;  // path text of the mods folder
    std::vector<std::string> diagnostics;  // one line per problem of the last refresh
    std::map<std::string, std::map<std::string, ModPackage>> catalog;  // id -> version text -> package
    std::map<std::string, ModSelection> selections;  // by package id
    std::map<std::string, std::filesystem::path> sources;  // shared-source name -> path
};

// The two store roots: the mods folder joined with "bundled" or
// "installed" (no doubled separator; a relative folder gives relative
// roots).
std::filesystem::path mod_bundled_root(const ModPackageManager& manager);
std::filesystem::path mod_installed_root(const ModPackageManager& manager);

}  // namespace CorvaneV4
