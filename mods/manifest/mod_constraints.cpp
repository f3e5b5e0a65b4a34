/*
 * Tests whether a list of integer options keeps its order by comparing each value with its
 * predecessor. The values come through a callback as text and are parsed here, so the same test
 * serves any source of values.
 */
#include "mods/manifest/mod_constraints.h"

#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
std::string option_name(const ModPackage& package, const ModConstraint& c, const std::string& id) {
    const ModOption* o = mod_find_option(package.options, c.feature, id);
    return o ? o->label : id;
}
}  // namespace

bool mod_ordered_integer_holds(const ModPackage& package, const ModConstraint& constraint,
                               const ModOptionValueOf& value_of, std::string* error) {
    // The one failure that leaves `error` untouched, so a caller can't rely on a message being
    // set.
    if (constraint.kind != MOD_CONSTRAINT_ORDERED_INTEGER) return false;
    const bool increasing = constraint.direction == MOD_NONDECREASING;
    // Comparing neighbours is enough because the order carries along the list.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& previous = constraint.options[i - 1];
        const std::string& next = constraint.options[i];
        s64 a = 0, b = 0;
        if (!mod_parse_integer_text(value_of(previous), a) || !mod_parse_integer_text(value_of(next), b)) {
            if (error) *error = "constraint references a non-integer value";
            return false;
        }
        // Equal neighbours pass in both directions. Nondecreasing 3, 3, 5 holds; 3, 5, 4 fails at
        // the last pair, since 4 < 5.
        if (increasing ? b < a : a < b) {
            if (error)
                *error = option_name(package, constraint, previous) +
                         (increasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                         option_name(package, constraint, next);
            return false;
        }
    }
    return true;
}

}  // namespace CorvaneV4
