/*
 * Works out what a package's features and options amount to once the stored choices are laid over
 * the manifest's defaults. The package-level feature keeps its switch and option values directly
 * in the selection, while other features keep theirs in a record of their own, so the lookups
 * first settle which of the two applies. Conditions are judged through effective option values, so
 * an option the user has not touched counts with its default. Nothing is cached: a changed
 * selection shows in the next call.
 */
#include "mods/resolve/mod_effective.h"

#include "mods/manifest/mod_options.h"

namespace CorvaneV4 {

const ModSelection& mod_empty_selection() {
    static const ModSelection empty;
    return empty;
}

const ModFeatureSelection* mod_find_feature_selection(const std::vector<ModFeature>& features,
                                                      const ModSelection& selection, std::string_view feature) {
    const ModFeature* declared = mod_find_feature(features, feature);
    if (!declared || declared->package_level) return nullptr;
    const auto choice = selection.features.find(std::string(feature));
    return choice == selection.features.end() ? nullptr : &choice->second;
}

bool mod_feature_enabled(const ModPackage& package, const ModSelection& selection, std::string_view feature) {
    const ModFeature* declared = mod_find_feature(package.features, feature);
    if (!declared) return false;
    if (declared->package_level) return selection.enabled;
    const ModFeatureSelection* choice = mod_find_feature_selection(package.features, selection, feature);
    // A record alone is not a decision: it can also hold just option values or resource paths, and
    // without has_choice the manifest's default still rules.
    return choice && choice->has_choice ? choice->enabled : declared->default_enabled;
}

std::string mod_effective_option_value(const ModPackage& package, const ModSelection& selection,
                                       std::string_view feature, std::string_view option) {
    const ModFeature* declared = mod_find_feature(package.features, feature);
    const std::string key(option);
    if (declared && declared->package_level) {
        const auto stored = selection.values.find(key);
        if (stored != selection.values.end()) return stored->second;
    } else if (const ModFeatureSelection* choice = mod_find_feature_selection(package.features, selection, feature)) {
        const auto stored = choice->values.find(key);
        if (stored != choice->values.end()) return stored->second;
    }
    const ModOption* o = mod_find_option(package.options, feature, option);
    return o ? o->default_value : std::string();
}

bool mod_condition_holds(const ModPackage& package, const ModSelection& selection, std::string_view feature,
                         const ModConditions& conditions) {
    for (const auto& [option, value] : conditions)
        if (mod_effective_option_value(package, selection, feature, option) != value) return false;
    return true;
}

}  // namespace CorvaneV4
