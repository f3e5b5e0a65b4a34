// The manager's questions about its own selection: which version of a
// package is selected, and which selections name packages this catalogue
// does not hold.
#include "mods/manifest/mod_package_manager.h"
#include "mods/resolve/mod_effective.h"

namespace CorvaneV4 {

const ModPackage* ModPackageManager::find_selected_package(const std::string& id) const {
    const auto entry = selections.find(id);
    const ModSelection& selection = entry == selections.end() ? mod_empty_selection() : entry->second;
    // A named version that is not installed gives none: no fallback.
    return find_package(id, selection.version);
}

std::vector<std::string> ModPackageManager::inactive_selections() const {
    std::vector<std::string> ids;
    for (const auto& [id, selection] : selections) {
        const auto versions = catalog.find(id);
        if (versions == catalog.end() || versions->second.empty()) ids.push_back(id);
    }
    return ids;
}

}  // namespace CorvaneV4
