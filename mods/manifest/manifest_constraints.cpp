// [[constraint]] and [[requirement]] of a manifest: relations between the
// features of one package, and features of other packages a feature needs.
#include <algorithm>

#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_constraints.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
// Expects c.feature to be set and the package's features and options to be read already, since
// every reference is checked against them. The version gate is tighter than the one for
// constraints as a whole: a format 3 manifest may hold ordered_integer but fails here.
void read_requires_feature(ManifestTable t, const ModPackage& p, ModConstraint& c) {
    if (p.format_version < 4) manifest_fail("requires_feature constraints require format_version 4");
    c.kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
    c.requires_feature = manifest_required_text(t, "requires_feature");
    if (!mod_find_feature(p.features, c.requires_feature)) manifest_fail("requires_feature references unknown feature");
    c.requires_option = manifest_text_or(t, "requires_option", "");
    c.requires_value = manifest_text_or(t, "requires_value", "");
    // Both keys or neither. An absent key reads as "", so a key written as an empty text counts as
    // left out.
    if (c.requires_option.empty() != c.requires_value.empty())
        manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
    // Without an option the constraint asks only for the feature itself.
    if (c.requires_option.empty()) return;
    // The option is looked up under the required feature, not under the feature that owns the
    // constraint.
    const ModOption* o = mod_find_option(p.options, c.requires_feature, c.requires_option);
    if (!o) manifest_fail("requires_feature references unknown option");
    // A value the option does not accept could never be selected, so the constraint could never be
    // met.
    if (!mod_option_accepts(*o, c.requires_value)) manifest_fail("requires_feature references invalid option value");
}

void read_ordered_integer(ManifestTable t, const ModPackage& p, ModConstraint& c) {
    c.kind = MOD_CONSTRAINT_ORDERED_INTEGER;
    const std::string direction = manifest_required_text(t, "direction");
    c.options = manifest_text_array(t, "options");
    if (direction == "nondecreasing") {
        c.direction = MOD_NONDECREASING;
    } else if (direction == "nonincreasing") {
        c.direction = MOD_NONINCREASING;
    } else {
        manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
    }
    if (c.options.size() < 2) manifest_fail("ordered_integer requires at least two options");
    // Each id is searched for only among those before it; find returns it itself when there is no
    // earlier match. For a, b, a the third entry finds the first and fails.
    for (auto it = c.options.begin(); it != c.options.end(); ++it) {
        if (!manifest_integer_option(p, c.feature, *it))
            manifest_fail("ordered_integer must reference same-feature integer options");
        if (std::find(c.options.begin(), it, *it) != it) manifest_fail("ordered_integer contains a duplicate option");
    }
    // The defaults are a selection too: they must satisfy the constraint.
    const auto mod_manifest_option_default = [&](const std::string& id) {
        // The result is dereferenced untested because the loop above has already turned away ids
        // that are not integer options of this feature. Keep that loop first.
        return mod_find_option(p.options, c.feature, id)->default_value;
    };
    std::string why;
    // The check takes a lookup function, so the defaults can stand in for a user's selection. With
    // nondecreasing, defaults of 4 then 2 are refused, and the text left in why completes the
    // message.
    if (!mod_ordered_integer_holds(p, c, mod_manifest_option_default, &why)) manifest_fail("constraint defaults are invalid: " + why);
}

ModConstraint read_constraint(ManifestTable t, const ModPackage& p) {
    ModConstraint c;
    c.feature = manifest_required_text(t, "feature");
    const std::string kind = manifest_required_text(t, "kind");
    // Checked before the kind is handled, because both readers rely on c.feature and neither tests
    // it again.
    if (!mod_find_feature(p.features, c.feature)) manifest_fail("constraint references unknown feature");
    if (kind == "requires_feature") {
        read_requires_feature(t, p, c);
    } else if (kind == "ordered_integer") {
        read_ordered_integer(t, p, c);
    } else {
        manifest_fail("unknown constraint kind");
    }
    return c;
}

ModRequirement read_requirement(ManifestTable t, const ModPackage& p) {
    // A new requirement key must be added to this list as well as read below. The three "when"
    // keys are listed here but read by mod_read_conditions.
    manifest_check_keys(t, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                        "requirement");
    ModRequirement r;
    r.feature = manifest_required_text(t, "feature");
    if (!mod_find_feature(p.features, r.feature)) manifest_fail("requirement references unknown feature");
    r.package = manifest_required_text(t, "package");
    r.requires_feature = manifest_required_text(t, "requires_feature");
    // An absent version becomes "*", so the later emptiness check concerns only a version written
    // as an empty text.
    r.version = manifest_text_or(t, "version", "*");
    // The other package's contents are not at hand here, so only the form of the two ids is
    // checked, not whether they exist.
    if (!mod_is_valid_id(r.package) || !mod_is_valid_id(r.requires_feature))
        manifest_fail("requirement references an invalid id");
    if (r.package == p.id) manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    if (r.version.empty()) manifest_fail("requirement version is empty");
    // Conditions are resolved against this package's options for the requiring feature, not
    // against those of the package it needs.
    mod_read_conditions(t, p.options, r.feature, r.conditions, "requirement");
    return r;
}
}  // namespace

// Call this after the format version, features and options are in package. A manifest without the
// key returns before the version gate, so older formats stay valid as long as they hold no
// constraint.
void manifest_read_constraints(ManifestTable root, ModPackage& package) {
    if (!manifest_has(root, "constraint")) return;
    if (package.format_version < 3) manifest_fail("constraints require format_version 3");
    for (ManifestTable t : manifest_table_array(root, "constraint"))
        package.constraints.push_back(read_constraint(t, package));
}

void manifest_read_requirements(ManifestTable root, ModPackage& package) {
    if (!manifest_has(root, "requirement")) return;
    // Tested before the version, so a legacy manifest is told about feature ownership rather than
    // only about its format number.
    if (manifest_is_legacy(package)) manifest_fail("requirements require explicit [[feature]] ownership");
    if (package.format_version < 7) manifest_fail("requirements require format_version 7");
    for (ManifestTable t : manifest_table_array(root, "requirement"))
        package.requirements.push_back(read_requirement(t, package));
}

}  // namespace CorvaneV4
