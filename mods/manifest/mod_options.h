// Lookups of a package's features and options by id, and the test of an
// option value text.
#pragma once
#include <string_view>
#include <vector>

#include "mods/manifest/mod_package.h"

namespace CorvaneV4 {

// The first feature with that id, or null.
const ModFeature* mod_find_feature(const std::vector<ModFeature>& features, std::string_view id);
// The first option of that feature with that id, or null.
const ModOption* mod_find_option(const std::vector<ModOption>& options, std::string_view feature, std::string_view id);
// Whether `value` is allowed for the option: "true" or "false" for a
// boolean, one of the choice values for a choice, and for an integer (or
// any other type) an integer text within min..max on the step grid.
bool mod_option_accepts(const ModOption& option, std::string_view value);
// Whether min <= value <= max, step > 0 and value - min is a multiple of
// step (the rule of integer options and their defaults).
bool mod_integer_on_grid(s64 value, s64 min, s64 max, s64 step);

}  // namespace CorvaneV4
