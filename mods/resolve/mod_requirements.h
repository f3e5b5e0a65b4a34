// The requirement check: a feature of one package may need a feature of
// another ([[requirement]]). Under the user's selection, every requirement
// that applies is checked against the catalogue; a needed feature that is
// merely off is switched on in a working copy (an implicit activation),
// with the features it needs inside its own package. The check itself is
// ModPackageManager::check_selection (mods/manifest/mod_package_manager.h).
#pragma once
#include <set>
#include <string>
#include <vector>

#include "mods/manifest/mod_package.h"
#include "mods/store/mod_selection.h"

namespace CorvaneV4 {

// A needed feature the check switched on.
struct ModImplicitActivation {
    std::string package;              // the needed package
    std::string feature;              // the feature switched on
    std::string required_by_package;  // whose requirement caused it
    std::string required_by_feature;  // the requirement's owning feature

    bool operator==(const ModImplicitActivation&) const = default;
};

// A requirement that is not met.
struct ModRequirementFailure {
    std::string message;  // "<P>/<feature> requires <Q>/<needed>, but <reason>"
    std::string key;      // "requirement:<Q>/<needed>"
    std::string package;  // owner of the requirement
    std::string feature;  // its owning feature
    std::string required_package;
    std::string required_feature;

    bool operator==(const ModRequirementFailure&) const = default;
};

// Builds the failure text and record of requirement `r` of package `owner`
// and appends them to the lists that are not null.
void mod_describe_requirement_failure(std::vector<std::string>* messages, std::vector<ModRequirementFailure>* failures,
                                      const std::string& owner, const ModRequirement& r, const std::string& reason);

// Switches on in `working`, recursively, every feature that `feature`
// needs inside `package` (its requires_feature constraints, with their
// option values). `enabling` holds the features on the way and ends a
// cycle. False with "<feature>: has an invalid feature requirement" in
// `error` (when not null) when a constraint names a missing or the
// package-level feature; what was switched on before stays in `working`.
bool mod_enable_required_features(const ModPackage& package, ModSelection& working, const std::string& feature,
                                  std::set<std::string>& enabling, std::string* error);

}  // namespace CorvaneV4
