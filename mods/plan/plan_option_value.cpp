// Option values as a resolved plan fixed them: what the plug-ins of a
// running plan read, whatever the user changes in the selection meanwhile.
#include "mods/manifest/mod_options.h"
#include "mods/plan/mod_plan.h"
#include "mods/resolve/mod_effective.h"

namespace CorvaneV4 {

std::string ModPackageManager::plan_option_value(const ModPlan& plan, const std::string& package_id,
                                                 const std::string& feature_id, const std::string& option_id) const {
    const auto entry = plan.selections.find(package_id);
    const ModSelection& selection = entry == plan.selections.end() ? mod_empty_selection() : entry->second;
    const ModPackage* package = find_package(package_id, selection.version);
    if (!package || !mod_find_option(package->options, feature_id, option_id)) return std::string();
    return mod_effective_option_value(*package, selection, feature_id, option_id);
}

}  // namespace CorvaneV4
