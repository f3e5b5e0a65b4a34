/*
 * Finds features and options by linear search and tests option values, first turning an integer's
 * text into a number and then checking it against range and grid. The pointers returned refer into
 * the caller's vectors, so they end when a vector reallocates.
 */
#include "mods/manifest/mod_options.h"

#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

const ModFeature* mod_find_feature(const std::vector<ModFeature>& features, std::string_view id) {
    for (const ModFeature& f : features)
        if (f.id == id) return &f;
    return nullptr;
}

const ModOption* mod_find_option(const std::vector<ModOption>& options, std::string_view feature, std::string_view id) {
    for (const ModOption& o : options)
        if (o.feature == feature && o.id == id) return &o;
    return nullptr;
}

bool mod_integer_on_grid(s64 value, s64 min, s64 max, s64 step) {
    // Refusing step <= 0 also keeps the modulo below from dividing by zero. With min -3, max 9 and
    // step 4, the value 5 passes (distance 8) and 6 does not (distance 9).
    if (value < min || value > max || step <= 0) return false;
    // The distance from min fits in 64 unsigned bits whatever the bounds.
    return (u64(value) - u64(min)) % u64(step) == 0;
}

bool mod_option_accepts(const ModOption& option, std::string_view value) {
    switch (option.type) {
    case MOD_OPTION_BOOLEAN:
        return value == "true" || value == "false";
    case MOD_OPTION_CHOICE:
        for (const ModChoice& c : option.choices)
            if (c.value == value) return true;
        return false;
    // Text that doesn't parse is refused before the grid is consulted.
    default: {
        s64 number = 0;
        return mod_parse_integer_text(value, number) && mod_integer_on_grid(number, option.min, option.max, option.step);
    }
    }
}

}  // namespace CorvaneV4
