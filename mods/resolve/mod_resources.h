// Resource paths: the file or folder the user chose for a feature's
// resource, else a default the package ships, which must stay inside the
// package folder even through links. The manager's binding and lookup,
// with shared sources, are ModPackageManager::set_feature_resource and
// ::resource_path (mods/manifest/mod_package_manager.h).
#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "mods/manifest/mod_package.h"
#include "mods/store/mod_selection.h"

namespace CorvaneV4 {

// The first resource of that feature with that id, or null.
const ModResource* mod_find_resource(const std::vector<ModResource>& resources, std::string_view feature,
                                     std::string_view id);

// A folder for formats "folder" and "directory", a regular file for the rest.
bool mod_resource_wants_directory(const ModResource& resource);

// The effective path of resource `resource` of `feature` under `selection`:
// the chosen text (not tested against the file system), else the default
// joined to the package folder when it exists as the resource's kind and,
// with links resolved, lies inside the package folder. Empty for the
// package-level feature, an undeclared one, or no such path.
std::filesystem::path mod_selected_resource_path(const ModPackage& package, const ModSelection& selection,
                                                 std::string_view feature, std::string_view resource);

// The same rule for a resource entry the caller holds.
std::filesystem::path mod_resolve_resource_path(const ModPackage& package, const ModSelection& selection,
                                                const ModResource& entry, std::string_view resource);

}  // namespace CorvaneV4
