// A package's [[constraint]] entries against the user's current choice:
// each binds only while its owning feature is enabled. The whole-package
// test is ModPackage::constraints_hold (mods/manifest/mod_package.h).
#pragma once
#include <string>

#include "mods/manifest/mod_package.h"
#include "mods/store/mod_selection.h"

namespace CorvaneV4 {

// True when the constraint holds or does not apply (its owning feature is
// undeclared or not enabled). On false, `reason` (when not null) is
// replaced by the English reason without a full stop: the ordered test's
// text, "requires <feature name> to be enabled", "requires <feature name>
// <option label> = <value>" (ids stand in for empty names and labels), or
// "unsupported constraint kind".
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* reason);

}  // namespace CorvaneV4
