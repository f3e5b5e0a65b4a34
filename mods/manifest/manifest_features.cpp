// [[feature]] and [[option]] of a manifest. A package without the key
// "feature" is a legacy package: it gets the one synthetic feature
// "legacy", and its options belong to it.
#include <charconv>

#include "mods/manifest/manifest_reader_internal.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_values.h"

namespace CorvaneV4 {

namespace {
// Turns the feature and option tables of a manifest into entries of a ModPackage, giving up
// through manifest_fail at the first fault. Features are read first, because each option is looked
// up among them by its owning feature. Each entry is appended before the next is read, so the
// duplicate checks need only look at what the package already holds. References between options
// are checked last, when the whole list is known. The synthetic feature copies name, author,
// description and channel from the package, so these must be set before.
ModFeature legacy_feature(const ModPackage& p) {
    ModFeature f;
    f.id = "legacy";
    f.name = p.name;
    f.author = p.author;
    f.description = p.description;
    f.channel = p.channel;
    f.package_level = true;
    return f;
}

ModFeature read_feature(ManifestTable t, const ModPackage& p) {
    ModFeature f;
    f.id = manifest_required_text(t, "id");
    f.name = manifest_required_text(t, "name");
    f.author = manifest_optional_text(t, "author");
    f.description = manifest_optional_text(t, "description");
    f.group = manifest_optional_text(t, "group", "General");
    f.default_enabled = manifest_bool_or(t, "default_enabled", false);
    f.hidden = manifest_bool_or(t, "hidden", false);
    // The package's channel is the fallback; a channel key of the feature overwrites it, from
    // format 6 on.
    f.channel = p.channel;
    if (manifest_has(t, "channel")) {
        if (p.format_version < 6) manifest_fail("per-feature channel requires format_version 6");
        if (!mod_parse_channel(manifest_optional_text(t, "channel"), f.channel))
            manifest_fail("channel must be stable, experimental or developer");
    }
    if (!mod_is_valid_id(f.id) || mod_find_feature(p.features, f.id)) manifest_fail("invalid or duplicate feature id");
    if (f.name.empty()) manifest_fail("feature name is empty");
    return f;
}

void read_choice_option(ManifestTable t, ModOption& o) {
    o.default_value = manifest_required_text(t, "default");
    for (ManifestTable c : manifest_table_array(t, "choices")) {
        ModChoice choice;
        choice.value = manifest_required_text(c, "value");
        choice.label = manifest_required_text(c, "label");
        o.choices.push_back(std::move(choice));
    }
    // The default is compared with the value of each choice, not its label. With no choices at all
    // the flag stays false, so an empty list fails too.
    bool declared = false;
    for (const ModChoice& c : o.choices) declared = declared || c.value == o.default_value;
    if (!declared) manifest_fail("choice default is not declared");
}

void read_integer_option(ManifestTable t, ModOption& o) {
    o.min = manifest_required_integer(t, "min");
    o.max = manifest_required_integer(t, "max");
    o.step = manifest_integer_or(t, "step", 1);
    const s64 value = manifest_required_integer(t, "default");
    if (o.max < o.min || !mod_integer_on_grid(value, o.min, o.max, o.step))
        manifest_fail("invalid integer bounds/default");
    // Option defaults are kept as text, so 5 is stored as "5". The longest s64,
    // -9223372036854775808, takes 20 characters, so 24 are enough, and no terminator is needed
    // because to_chars returns the end of the text.
    char text[24];
    o.default_value.assign(text, std::to_chars(text, text + sizeof text, value).ptr);
}

ModOption read_option(ManifestTable t, const ModPackage& p) {
    ModOption o;
    o.feature = manifest_owning_feature(t, p);
    o.id = manifest_required_text(t, "id");
    o.label = manifest_required_text(t, "label");
    o.description = manifest_optional_text(t, "description");
    o.group = manifest_optional_text(t, "group", "General");
    o.disabled_by = manifest_optional_text(t, "disabled_by");
    const std::string type = manifest_required_text(t, "type");
    if (!mod_find_feature(p.features, o.feature)) manifest_fail("option references unknown feature");
    // Ids are unique per feature, not per package: two features may each have an option "speed".
    if (!mod_is_valid_id(o.id) || mod_find_option(p.options, o.feature, o.id))
        manifest_fail("invalid or duplicate option id");
    if (type == "choice") {
        o.type = MOD_OPTION_CHOICE;
        read_choice_option(t, o);
    } else if (type == "boolean") {
        // A TOML boolean is not a text: it reads as the default "false".
        o.type = MOD_OPTION_BOOLEAN;
        o.default_value = manifest_text_or(t, "default", "false");
        if (o.default_value != "true" && o.default_value != "false")
            manifest_fail("boolean default must be true or false");
    } else if (type == "integer") {
        o.type = MOD_OPTION_INTEGER;
        read_integer_option(t, o);
    } else {
        manifest_fail("unknown option type");
    }
    return o;
}

// Runs after all options are read, so an option may name one that stands later in the manifest.
// The lookup uses the option's own feature, so a name from another feature is not found.
void check_disabled_by(const ModPackage& p) {
    for (const ModOption& o : p.options) {
        if (o.disabled_by.empty()) continue;
        // Needs its own test, since a boolean option naming itself would pass the lookup below.
        if (o.disabled_by == o.id) manifest_fail("option disabled_by references itself");
        const ModOption* by = mod_find_option(p.options, o.feature, o.disabled_by);
        if (!by || by->type != MOD_OPTION_BOOLEAN)
            manifest_fail("option disabled_by must name a boolean option in the same feature");
    }
}
}  // namespace

void manifest_read_features(ManifestTable root, ModPackage& package) {
    // Only a missing key makes a legacy package; a key with an empty array goes on to the fault at
    // the end.
    if (!manifest_has(root, "feature")) {
        package.features.push_back(legacy_feature(package));
        return;
    }
    for (ManifestTable t : manifest_table_array(root, "feature")) package.features.push_back(read_feature(t, package));
    if (package.features.empty()) manifest_fail("package has no [[feature]] entries");
}

void manifest_read_options(ManifestTable root, ModPackage& package) {
    if (manifest_has(root, "option"))
        for (ManifestTable t : manifest_table_array(root, "option")) package.options.push_back(read_option(t, package));
    check_disabled_by(package);
}

}  // namespace CorvaneV4
