// What a selection means for a package: enabled features, effective option
// values, conditions, the selected version and the inactive selections.
#include <gtest/gtest.h>

#include "mods/manifest/mod_package_manager.h"
#include "mods/resolve/mod_effective.h"
#include "tests/mods/resolve/resolve_fixture.h"

using namespace resolve_test;

namespace {

// Checks how a package and a stored selection combine into feature states, option values,
// conditions, constraints and a chosen version. Most tests query a fixture package through free
// functions and change the selection between queries. For a feature-style package an enabled flag
// counts only with has_choice set, while stored values are read either way; a legacy package takes
// its switch and values from the selection itself. The last tests fill a manager's catalog and
// selections directly and look up versions and entries that have no installed package.
TEST(EffectiveValues, FeatureChoicesAndDefaults) {
    const ModPackage p = feature_package();
    ModSelection s;
    s.enabled = true;  // means nothing to a feature-style package
    s.features["hud"] = choice(false, false, {{"mode", "slow"}});  // values without a choice
    s.features["speed"] = choice(true, false);  // `enabled` without `has_choice` is ignored
    s.features["extra"] = choice(false, true, {{"size", "9"}});  // values of another feature's option

    EXPECT_TRUE(mod_feature_enabled(p, s, "hud"));     // its default
    EXPECT_FALSE(mod_feature_enabled(p, s, "speed"));  // its default
    EXPECT_FALSE(mod_feature_enabled(p, s, "missing"));
    EXPECT_EQ(mod_effective_option_value(p, s, "hud", "mode"), "slow");
    // The 9 stored under "extra" does not reach "hud", although the option id is the same, so the
    // default 2 stands.
    EXPECT_EQ(mod_effective_option_value(p, s, "hud", "size"), "2");
    // An option has an effective value even while its feature is disabled.
    EXPECT_EQ(mod_effective_option_value(p, s, "speed", "low"), "1");

    // A choice overrides the default either way.
    s.features["hud"] = choice(false, true);
    s.features["speed"] = choice(true, true);
    EXPECT_FALSE(mod_feature_enabled(p, s, "hud"));
    EXPECT_TRUE(mod_feature_enabled(p, s, "speed"));
}

// A stored text comes first, even when it is empty or its option is undeclared; then the declared
// default; then an empty text. A caller therefore cannot tell from an empty result whether the
// text was stored or the option does not exist.
TEST(EffectiveValues, StoredTextsDefaultsAndUndeclaredOptions) {
    const ModPackage p = feature_package();
    ModSelection s;
    s.features["hud"] = choice(true, true, {{"size", ""}, {"ghost", "x"}});
    const struct {
        const char* feature;
        const char* option;
        const char* value;
    } cases[] = {
        {"hud", "size", ""},     // an empty text is effective
        {"hud", "mode", "fast"}, // not stored: the default
        {"hud", "ghost", "x"},   // stored though undeclared: no check here
        {"hud", "nothing", ""},  // undeclared, not stored
        {"missing", "size", ""}, // no such feature
        {"speed", "high", "5"},  // no entry for the feature
    };
    for (const auto& c : cases)
        EXPECT_EQ(mod_effective_option_value(p, s, c.feature, c.option), c.value) << c.feature << "/" << c.option;

    // An empty list of conditions holds.
    EXPECT_TRUE(mod_condition_holds(p, s, "hud", {}));
    // Every condition in the list has to match. "nothing" is undeclared and reads as an empty
    // text, so asking for an empty text holds.
    EXPECT_TRUE(mod_condition_holds(p, s, "hud", {{"mode", "fast"}, {"size", ""}, {"nothing", ""}}));
    // The stored empty text hides the default 2, so this second condition fails and the whole list
    // with it.
    EXPECT_FALSE(mod_condition_holds(p, s, "hud", {{"mode", "fast"}, {"size", "2"}}));
    EXPECT_FALSE(mod_condition_holds(p, s, "hud", {{"nothing", "x"}}));
    EXPECT_FALSE(mod_condition_holds(p, s, "hud", {{"mode", "Fast"}}));  // byte for byte
}

TEST(EffectiveValues, TheEmptySelectionIsAllDefaults) {
    const ModPackage p = feature_package();
    const ModPackage old = legacy_package();
    const ModSelection& empty = mod_empty_selection();
    EXPECT_TRUE(empty == ModSelection());
    EXPECT_TRUE(mod_feature_enabled(p, empty, "hud"));
    EXPECT_FALSE(mod_feature_enabled(p, empty, "speed"));
    // Covers every option of the package, so an option added to the fixture is checked against its
    // default too.
    for (const ModOption& o : p.options) EXPECT_EQ(mod_effective_option_value(p, empty, o.feature, o.id), o.default_value);
    // A legacy package is off without an entry, because the package switch of an empty selection
    // is off.
    EXPECT_FALSE(mod_feature_enabled(old, empty, "legacy"));
    EXPECT_EQ(mod_effective_option_value(old, empty, "legacy", "b"), "2");
}

TEST(EffectiveValues, ALegacyPackageFollowsThePackageSwitchAndValues) {
    const ModPackage old = legacy_package();
    ModSelection s;
    s.enabled = true;
    s.values = {{"a", "7"}};
    s.features["legacy"] = choice(false, true, {{"a", "8"}, {"b", "9"}});  // never consulted
    EXPECT_TRUE(mod_feature_enabled(old, s, "legacy"));
    // The entry stored under "legacy" is not found by this lookup, which is why b below keeps its
    // default 2 and does not become 9.
    EXPECT_EQ(mod_find_feature_selection(old.features, s, "legacy"), nullptr);
    EXPECT_EQ(mod_effective_option_value(old, s, "legacy", "a"), "7");
    EXPECT_EQ(mod_effective_option_value(old, s, "legacy", "b"), "2");
    s.enabled = false;
    EXPECT_FALSE(mod_feature_enabled(old, s, "legacy"));
}

TEST(EffectiveValues, FindFeatureSelection) {
    const ModPackage p = feature_package();
    ModSelection s;
    s.features["hud"] = choice(true, true);
    s.features["ghost"] = choice(true, true);
    // The result points into the selection itself and is not a copy, so it is usable only as long
    // as that entry exists.
    EXPECT_EQ(mod_find_feature_selection(p.features, s, "hud"), &s.features.at("hud"));
    EXPECT_EQ(mod_find_feature_selection(p.features, s, "ghost"), nullptr);  // not declared
    EXPECT_EQ(mod_find_feature_selection(p.features, s, "speed"), nullptr);  // no entry
}

TEST(EffectiveValues, FirstFailingConstraintInManifestOrder) {
    ModPackage p = feature_package();
    // The first constraint holds because hud is on by default. The second fails because extra is
    // off, and it is reported before the third, which would fail as well.
    p.constraints = {requires_feature("hud", "hud"),  // holds
                     requires_feature("hud", "extra"), ordered("hud", MOD_NONDECREASING, {"size", "mode"})};
    // The preset texts make it visible whether a call wrote to its outputs.
    std::string feature = "untouched", message = "untouched";
    EXPECT_FALSE(ModPackage::constraints_hold(p, mod_empty_selection(), &feature, &message));
    EXPECT_EQ(feature, "hud");
    EXPECT_EQ(message, "requires Extra to be enabled");

    ModSelection s;
    // With extra switched on the second constraint holds, so the third is reached. It compares
    // size with mode, and mode's default "fast" is not an integer.
    s.features["extra"] = choice(true, true);
    EXPECT_FALSE(ModPackage::constraints_hold(p, s, &feature, &message));
    EXPECT_EQ(message, "constraint references a non-integer value");

    s.features["hud"] = choice(false, true);  // the owner is off: nothing binds
    // Set again because the failures above overwrote both texts. A call that succeeds must leave
    // them alone.
    feature = message = "untouched";
    EXPECT_TRUE(ModPackage::constraints_hold(p, s, &feature, &message));
    EXPECT_EQ(feature, "untouched");
    EXPECT_EQ(message, "untouched");
}

// Sets only the package's own id and version. The callers choose the catalogue keys themselves and
// have to use the same strings.
ModPackage version_of(const char* id, const char* version) {
    ModPackage p = feature_package();
    p.id = id;
    p.version = version;
    return p;
}

TEST(SelectedPackage, TheNamedVersionOrTheHighestAndNoFallback) {
    ModPackageManager m;
    m.catalog["a"]["1.3.0"] = version_of("a", "1.3.0");
    m.catalog["b"]["1.9.0"] = version_of("b", "1.9.0");
    // As plain text "1.10.0" sorts before "1.9.0", so this pair shows that the highest version is
    // found by comparing numbers.
    m.catalog["b"]["1.10.0"] = version_of("b", "1.10.0");
    m.selections["a"].version = "1.2.0";
    m.selections["b"].version = "1.9.0";
    EXPECT_EQ(m.find_selected_package("a"), nullptr);  // only 1.3.0 is installed
    // The pointer is checked with ASSERT because the next line reads through it.
    ASSERT_NE(m.find_selected_package("b"), nullptr);
    EXPECT_EQ(m.find_selected_package("b")->version, "1.9.0");
    m.selections.erase("b");  // no entry: the highest
    ASSERT_NE(m.find_selected_package("b"), nullptr);
    EXPECT_EQ(m.find_selected_package("b")->version, "1.10.0");
    EXPECT_EQ(m.find_selected_package("c"), nullptr);
}

TEST(SelectedPackage, InactiveSelectionsAreThoseOutsideTheCatalogue) {
    ModPackageManager m;
    m.catalog["here"]["1.0.0"] = version_of("here", "1.0.0");
    m.catalog["unselected"]["1.0.0"] = version_of("unselected", "1.0.0");
    m.catalog["hollow"];  // an id without versions
    m.selections["here"].version = "2.0.0";  // its version is away, but the package is not
    // The index operator alone creates an empty entry, which is enough for the id to count as
    // selected.
    m.selections["gone"];
    m.selections["hollow"];
    m.selections["also.gone"];
    // The ids come back sorted. "hollow" is among them because a catalogue id without versions
    // counts as not installed.
    EXPECT_EQ(m.inactive_selections(), (std::vector<std::string>{"also.gone", "gone", "hollow"}));
    EXPECT_EQ(m.selections.size(), 4u);  // they stay
}

}  // namespace
