// What the table readers share: the owning feature of an element, the
// integer options that patches and constraints read, the tables that
// refuse unknown keys, and the option conditions of requirements, patches,
// overlays, plug-ins and derived discs.
#include <algorithm>

#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_options.h"

namespace CorvaneV4 {

// The name is returned as written; whether such a feature exists is left to the caller, as
// read_resource does with mod_find_feature.
std::string manifest_owning_feature(ManifestTable table, const ModPackage& package) {
    return manifest_is_legacy(package) ? std::string("legacy") : manifest_required_text(table, "feature");
}

// A missing option and one of another type both give null, so callers can't tell them apart. The
// pointer refers into package.options and must not be kept while that vector grows.
const ModOption* manifest_integer_option(const ModPackage& package, std::string_view feature, std::string_view id) {
    const ModOption* o = mod_find_option(package.options, feature, id);
    return o && o->type == MOD_OPTION_INTEGER ? o : nullptr;
}

// Keys come in byte order, so with unknown "zeta" written before "alpha" the message names
// "alpha". Only the table's own keys are compared, not those of tables nested in it.
void manifest_check_keys(ManifestTable table, std::initializer_list<std::string_view> allowed, const char* what) {
    for (const std::string& key : manifest_keys(table))
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end())
            manifest_fail(std::string(what) + " has unknown field: " + key);
}

ManifestTable manifest_closed_subtable(ManifestTable table, const char* key, std::initializer_list<std::string_view> allowed,
                                       const char* what) {
    const ManifestTable sub = manifest_subtable(table, key);
    manifest_check_keys(sub, allowed, what);
    return sub;
}

// The pair form and the "when" table are merged into one map, which is then checked as a whole. An
// error can leave the map partly filled, so it must not be used after a throw.
ModConditions& mod_read_conditions(ManifestTable element, const std::vector<ModOption>& options,
                                   std::string_view feature, ModConditions& conditions, const char* table) {
    const std::string name = table;
    const std::string option = manifest_optional_text(element, "when_option");
    const std::string value = manifest_optional_text(element, "when_value");
    // An empty text counts as absent: both empty means no condition, while one empty and one
    // filled is an error.
    if (option.empty() != value.empty()) manifest_fail(name + " condition requires both when_option and when_value");
    if (!option.empty()) conditions[option] = value;
    if (manifest_has(element, "when")) {
        // Every value must be a text before any is merged.
        const ManifestTable when = manifest_subtable(element, "when");
        // Collecting first means a value of the wrong type is reported ahead of any conflict
        // between the two forms.
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::string& key : manifest_keys(when)) {
            std::string wanted = manifest_required_text(when, key.c_str());
            entries.emplace_back(std::move(key), std::move(wanted));
        }
        for (auto& [key, wanted] : entries) {
            // emplace keeps an existing entry, so a repeated condition is accepted when it agrees:
            // when_option "mode" with when_value "fast" goes with mode = "fast" in the table, but
            // mode = "slow" is a conflict.
            auto [at, added] = conditions.emplace(key, wanted);
            if (!added && at->second != wanted) manifest_fail(name + " has conflicting conditions for " + key);
        }
    }
    // Runs over the merged map in id order, so both forms meet the same rules and the lowest
    // failing id decides the message.
    for (const auto& [id, wanted] : conditions) {
        const ModOption* o = mod_find_option(options, feature, id);
        if (!o) manifest_fail(name + " references unknown option");
        if (!mod_option_accepts(*o, wanted)) manifest_fail(name + " condition has invalid option value");
    }
    return conditions;
}

}  // namespace CorvaneV4
