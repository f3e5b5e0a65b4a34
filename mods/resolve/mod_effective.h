// What a selection means for one package version: whether a feature is
// enabled, the effective text of an option, whether a condition map holds.
// A selection records only the user's choices; everything else follows the
// manifest's defaults. Nothing here changes the package or the selection.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "mods/manifest/mod_package.h"
#include "mods/store/mod_selection.h"

namespace CorvaneV4 {

// The selection of a package that has no entry: nothing chosen.
const ModSelection& mod_empty_selection();

// The recorded choice for a declared feature other than the package-level
// one; null when there is none.
const ModFeatureSelection* mod_find_feature_selection(const std::vector<ModFeature>& features,
                                                      const ModSelection& selection, std::string_view feature);

// The package-level feature of a legacy package: the selection's switch.
// Any other declared feature: a recorded choice (`has_choice`), else its
// default_enabled. A feature the package does not declare: false.
bool mod_feature_enabled(const ModPackage& package, const ModSelection& selection, std::string_view feature);

// The stored value (even when empty; no type check), else the option's
// default_value, else "" for an option the package does not declare.
std::string mod_effective_option_value(const ModPackage& package, const ModSelection& selection,
                                       std::string_view feature, std::string_view option);

// Every (option, value) of `conditions` has exactly that effective value;
// an empty map holds.
bool mod_condition_holds(const ModPackage& package, const ModSelection& selection, std::string_view feature,
                         const ModConditions& conditions);

}  // namespace CorvaneV4
