/*
 * Checks a package's constraints one at a time and turns the first that fails into a reason text.
 * `constraints_hold` walks the list and hands each entry to `runtime_constraint_satisfied`, which
 * first sees whether the owning feature is in force and then picks the test by kind. Option values
 * are taken through `mod_effective_option_value`, not straight from the selection's maps, so an
 * option the user left alone is tested as well.
 */
#include "mods/resolve/mod_runtime_constraints.h"

#include "mods/manifest/mod_constraints.h"
#include "mods/manifest/mod_options.h"
#include "mods/resolve/mod_effective.h"

namespace CorvaneV4 {

namespace {
bool fails(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

bool required_feature_holds(const ModPackage& package, const ModSelection& selection, const ModConstraint& c,
                            std::string* reason) {
    const ModFeature* needed = mod_find_feature(package.features, c.requires_feature);
    const std::string& name = needed && !needed->name.empty() ? needed->name : c.requires_feature;
    // An undeclared feature fails like one that is switched off; the text then carries its id.
    if (!needed || !mod_feature_enabled(package, selection, c.requires_feature))
        return fails(reason, "requires " + name + " to be enabled");
    if (c.requires_option.empty()) return true;
    // Compared as text, not as numbers: "08" would not equal "8".
    if (mod_effective_option_value(package, selection, c.requires_feature, c.requires_option) == c.requires_value)
        return true;
    const ModOption* option = mod_find_option(package.options, c.requires_feature, c.requires_option);
    const std::string& label = option && !option->label.empty() ? option->label : c.requires_option;
    return fails(reason, "requires " + name + " " + label + " = " + c.requires_value);
}
}  // namespace

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason) {
    if (!mod_find_feature(package.features, constraint.feature)) return true;
    if (!mod_feature_enabled(package, selection, constraint.feature)) return true;
    switch (constraint.kind) {
    case MOD_CONSTRAINT_ORDERED_INTEGER: {
        const auto value_of = [&](const std::string& option) {
            return mod_effective_option_value(package, selection, constraint.feature, option);
        };
        return mod_ordered_integer_holds(package, constraint, value_of, reason);
    }
    case MOD_CONSTRAINT_REQUIRES_FEATURE:
        return required_feature_holds(package, selection, constraint, reason);
    default:
        return fails(reason, "unsupported constraint kind");
    }
}

// Stops at the first failure in list order. `feature` receives the id of the constraint's owner,
// not of the feature it requires. Both outputs are written on failure alone and without a null
// test, so the caller must pass real strings.
bool ModPackage::constraints_hold(const ModPackage& package, const ModSelection& selection, std::string* feature,
                                  std::string* message) {
    for (const ModConstraint& c : package.constraints) {
        std::string why;
        if (!runtime_constraint_satisfied(package, selection, c, &why)) {
            *feature = c.feature;
            *message = std::move(why);
            return false;
        }
    }
    return true;
}

}  // namespace CorvaneV4
