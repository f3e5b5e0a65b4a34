// The media preparation pass. No media preparer is compiled into this
// program, so a package that would need one before this launch stops it;
// the checked selection counts, so a feature switched on only by another
// package's requirement counts too.
#include "mods/manifest/mod_package_manager.h"
#include "mods/resolve/mod_effective.h"

namespace CorvaneV4 {

namespace {
bool targets(const ModPackage& package, const std::string& game_id) {
    for (const ModTarget& t : package.targets)
        if (t.game_id == game_id || t.game_id == "*") return true;
    return false;
}
}  // namespace

bool ModPackageManager::prepare_media(const std::string& game_id, const std::string&, const std::string&,
                                      std::string* error, bool) const {
    const ModSelections effective = check_selection(nullptr, nullptr, nullptr);
    for (const auto& [id, versions] : catalog) {
        const ModPackage* package = find_selected_package(id);
        if (!package || package->prepare.empty() || !targets(*package, game_id)) continue;
        const auto entry = effective.find(id);
        const ModSelection& selection = entry == effective.end() ? mod_empty_selection() : entry->second;
        for (const ModFeature& f : package->features) {
            if (!mod_feature_enabled(*package, selection, f.id)) continue;
            if (error) *error = package->name + ": media preparer is not installed";
            return false;
        }
    }
    return true;
}

}  // namespace CorvaneV4
