// The ordered_integer test of a constraint, over any values: the manifest
// reader checks the option defaults with it, the resolver the selected
// values.
#pragma once
#include <functional>
#include <string>

#include "mods/manifest/mod_package.h"

namespace CorvaneV4 {

// The value text of an option of the constraint's feature, by option id.
using ModOptionValueOf = std::function<std::string(const std::string& option_id)>;

// Whether the values of the constraint's options, in list order, never
// decrease (nondecreasing) or never increase (nonincreasing). False for any
// other kind of constraint; true for fewer than two options. On false,
// `error` (when not null) names the first pair that fails by the options'
// labels (ids for options not in the package), e.g. "Low must be less than
// or equal to High", or says "constraint references a non-integer value".
bool mod_ordered_integer_holds(const ModPackage& package, const ModConstraint& constraint,
                               const ModOptionValueOf& value_of, std::string* error);

}  // namespace CorvaneV4
