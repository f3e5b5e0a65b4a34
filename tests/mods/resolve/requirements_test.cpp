// The requirement check over catalogues built in code: which requirements
// apply, the failure texts, implicit activations and their later passes,
// and that the stored selection never changes.
#include <gtest/gtest.h>

#include "mods/manifest/mod_package_manager.h"
#include "mods/resolve/mod_requirements.h"
#include "tests/mods/resolve/resolve_fixture.h"

using namespace resolve_test;

namespace {
// Checks how requirements between packages are settled against a catalogue. The builder makes the
// entries; a test adds them, stores selections where needed, and calls check, which runs
// check_selection and gathers the effective copy it returns with the lists it fills. A requirement
// on a disabled feature shows up as an activation and as a change in the effective copy, while one
// that cannot be met shows up as a failure. Chains between packages may take several passes, so
// some tests depend on the order of the package ids.
ModPackage package(const char* id, const char* version, std::vector<ModFeature> features,
                   std::vector<ModRequirement> requirements = {}, std::vector<ModConstraint> constraints = {}) {
    ModPackage p;
    p.id = id;
    p.version = version;
    p.name = id;
    p.features = std::move(features);
    p.requirements = std::move(requirements);
    p.constraints = std::move(constraints);
    return p;
}

// Holds the results of one call. The effective selections are its return value, and the three
// lists are filled through pointers.
struct Outcome {
    ModSelections effective;
    std::vector<ModImplicitActivation> activations;
    std::vector<ModRequirementFailure> failures;
    std::vector<std::string> messages;
};

// Each call also checks that the stored selections stay unchanged and that the messages repeat the
// failure texts one for one, so the tests need not do so themselves.
Outcome check(const ModPackageManager& m) {
    Outcome o;
    const ModSelections stored = m.selections;
    o.effective = m.check_selection(&o.activations, &o.failures, &o.messages);
    EXPECT_EQ(m.selections, stored);
    EXPECT_EQ(o.messages.size(), o.failures.size());
    // A failed EXPECT on the sizes does not stop the function, so the loop is bounded by both
    // lists.
    for (size_t i = 0; i < o.failures.size() && i < o.messages.size(); ++i) EXPECT_EQ(o.messages[i], o.failures[i].message);
    return o;
}

// An empty version means that the selection names none, in which case the highest installed
// version is used.
ModSelection with_features(std::map<std::string, ModFeatureSelection> features, const char* version = "") {
    ModSelection s;
    s.version = version;
    s.features = std::move(features);
    return s;
}
}  // namespace

TEST(RequirementCheck, EmptyCatalogueCopiesTheSelection) {
    ModPackageManager m;
    m.selections["gone"] = with_features({{"f", choice(true, true)}});
    Outcome o;
    // The message list is appended to and not cleared. This test calls check_selection directly
    // because check expects as many messages as failures, and the earlier one would break that.
    o.messages.push_back("earlier");
    o.effective = m.check_selection(&o.activations, &o.failures, &o.messages);
    EXPECT_EQ(o.effective, m.selections);
    EXPECT_EQ(o.messages, std::vector<std::string>{"earlier"});
    EXPECT_TRUE(o.activations.empty() && o.failures.empty());
}

// Each case: a.pkg's feature "hud" (on by default unless said) needs
// b.pkg's "core"; what the check reports.
TEST(RequirementCheck, FailureTexts) {
    // An empty b_selected_version leaves b.pkg without a selection entry. With b_catalogued false
    // the package is not added, and b_features then plays no part.
    struct Case {
        const char* what;
        bool b_catalogued;
        const char* b_selected_version;
        const char* requirement_version;
        std::vector<ModFeature> b_features;
        std::string reason;  // empty: met
    };
    // Here core is off, so a requirement that passed by mistake would show as an activation. The
    // row that is meant to succeed has core on, which is why no row expects one.
    const std::vector<ModFeature> core_off = {feature("core", "Core", false)};
    const Case cases[] = {
        {"version too low", true, "", ">=2.0.0", core_off, "b.pkg 1.0.0 does not satisfy >=2.0.0"},
        {"not catalogued", false, "", "*", core_off, "package b.pkg is not in this build's mod catalog"},
        {"selected version missing", true, "3.0.0", "*", core_off, "the selected version of b.pkg is not installed"},
        {"no such feature", true, "", "*", {feature("other", "O", false)}, "b.pkg 1.0.0 has no feature core"},
        {"package-level feature", true, "", "*", {feature("core", "Core", false, true)}, "b.pkg 1.0.0 has no feature core"},
        {"caret met", true, "", "^1.0.0", {feature("core", "Core", true)}, ""},
    };
    for (const Case& c : cases) {
        ModPackageManager m;
        catalog_add(m, package("a.pkg", "1.0.0", {feature("hud", "HUD", true)}, {needs("hud", "b.pkg", "core", c.requirement_version)}));
        if (c.b_catalogued) catalog_add(m, package("b.pkg", "1.0.0", c.b_features));
        // The test is on the first character, so an empty string stores nothing.
        if (*c.b_selected_version) m.selections["b.pkg"] = with_features({}, c.b_selected_version);
        const Outcome o = check(m);
        EXPECT_TRUE(o.activations.empty()) << c.what;
        if (c.reason.empty()) {
            EXPECT_TRUE(o.failures.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(o.failures.size(), 1u) << c.what;
        const ModRequirementFailure& f = o.failures[0];
        // Package, feature and target are the same in all rows, so a row holds only the reason
        // that follows "but".
        EXPECT_EQ(f.message, "a.pkg/hud requires b.pkg/core, but " + c.reason) << c.what;
        // The key names only the required side and not the package that asks for it.
        EXPECT_EQ(f.key, "requirement:b.pkg/core");
        EXPECT_EQ(f.package, "a.pkg");
        EXPECT_EQ(f.feature, "hud");
        EXPECT_EQ(f.required_package, "b.pkg");
        EXPECT_EQ(f.required_feature, "core");
        // A requirement that fails must not leave a partial change in the effective copy.
        EXPECT_EQ(o.effective, m.selections) << c.what;
    }
}

// Which requirements are looked at: the owning feature must be enabled
// (by choice or default; a legacy package without an entry is off) and
// its conditions must hold. Each owner here needs a package that is not
// catalogued, so a requirement that applies shows as a failure.
TEST(RequirementCheck, OnlyApplyingRequirementsAreChecked) {
    struct Case {
        const char* what;
        ModPackage owner;
        bool has_entry;
        ModSelection entry;
        size_t failures;
    };
    // These owners differ only in whether hud is on by default, so together with the entries they
    // separate the effect of the default from that of a choice.
    ModPackage by_default = package("a", "1.0.0", {feature("hud", "HUD", true)}, {needs("hud", "missing", "x")});
    ModPackage off = package("a", "1.0.0", {feature("hud", "HUD", false)}, {needs("hud", "missing", "x")});
    ModPackage conditioned = feature_package();
    conditioned.id = "a";
    // The default of mode is "fast", so without an entry this condition fails. The row where it
    // holds stores "slow" with has_choice unset: hud stays on by its default while the stored
    // value still counts.
    conditioned.requirements = {needs("hud", "missing", "x", "*", {{"mode", "slow"}})};
    ModPackage legacy = legacy_package();
    legacy.id = "a";
    legacy.requirements = {needs("legacy", "missing", "x")};
    // A legacy package is switched on by the flag of the selection itself, not by a feature entry.
    ModSelection legacy_on;
    legacy_on.enabled = true;
    const Case cases[] = {
        {"no entry, on by default", by_default, false, {}, 1},
        {"chosen off", by_default, true, with_features({{"hud", choice(false, true)}}), 0},
        {"off by default", off, false, {}, 0},
        {"chosen on", off, true, with_features({{"hud", choice(true, true)}}), 1},
        {"an enabled without a choice is ignored", off, true, with_features({{"hud", choice(true, false)}}), 0},
        {"condition fails", conditioned, false, {}, 0},
        {"condition holds", conditioned, true, with_features({{"hud", choice(true, false, {{"mode", "slow"}})}}), 1},
        {"legacy without entry", legacy, false, {}, 0},
        {"legacy switched on", legacy, true, legacy_on, 1},
        {"owning feature undeclared", package("a", "1.0.0", {feature("hud", "HUD", true)}, {needs("gone", "missing", "x")}),
         false, {}, 0},
    };
    for (const Case& c : cases) {
        ModPackageManager m;
        catalog_add(m, c.owner);
        if (c.has_entry) m.selections["a"] = c.entry;
        // Counting is enough, because the needed package is missing from the catalogue and a
        // requirement that is looked at cannot succeed.
        EXPECT_EQ(check(m).failures.size(), c.failures) << c.what;
    }
}

TEST(RequirementCheck, EnabledNeededFeatureNeedsNoActivation) {
    // Covers both ways for a feature to be on. In the first round core is off by default and
    // chosen on; in the second it has no choice and is on by default.
    for (const ModFeatureSelection& b_choice : {choice(true, true), choice(false, false)}) {
        ModPackageManager m;
        catalog_add(m, package("a", "1.0.0", {feature("hud", "HUD", true)}, {needs("hud", "b", "core")}));
        catalog_add(m, package("b", "1.0.0", {feature("core", "Core", !b_choice.has_choice)}));
        m.selections["b"] = with_features({{"core", b_choice}});
        const Outcome o = check(m);
        EXPECT_TRUE(o.activations.empty());
        EXPECT_TRUE(o.failures.empty());
        // An entry without a choice must stay exactly as stored, and not be turned into an
        // explicit choice.
        EXPECT_EQ(o.effective, m.selections);
    }
}

TEST(RequirementCheck, ActivationSwitchesOnWhatTheFeatureNeedsInItsPackage) {
    ModPackageManager m;
    catalog_add(m, package("a", "1.0.0", {feature("hud", "HUD", true)}, {needs("hud", "b", "x")}));
    // x needs y with option o at 2, and y needs x in turn, so following the needs has to end on a
    // cycle. z needs y, but nothing needs z.
    ModPackage b = package("b", "1.0.0", {feature("x", "X", false), feature("y", "Y", false), feature("z", "Z", false)}, {},
                           {requires_feature("x", "y", "o", "2"), requires_feature("y", "x"),
                            requires_feature("z", "y")});
    b.options = {option("y", "o", "O", MOD_OPTION_INTEGER, "1")};
    catalog_add(m, b);
    // Stores y as chosen off, with o at a value x does not accept and a second value under the
    // undeclared name p.
    m.selections["b"] = with_features({{"y", choice(false, true, {{"o", "5"}, {"p", "keep"}})}});

    const Outcome o = check(m);
    EXPECT_TRUE(o.failures.empty());
    // Only the feature named by the requirement is reported. y is switched on along with it but
    // gets no record.
    ASSERT_EQ(o.activations.size(), 1u);
    // The first two names are the package and feature switched on, the last two are the ones that
    // asked for it.
    EXPECT_EQ(o.activations[0], (ModImplicitActivation{"b", "x", "a", "hud"}));
    const ModSelection& got = o.effective.at("b");
    EXPECT_EQ(got.features.at("x"), choice(true, true));
    // The need overrides the user's choice of off and changes o from 5 to 2, while the value it
    // says nothing about is kept.
    EXPECT_EQ(got.features.at("y"), choice(true, true, {{"o", "2"}, {"p", "keep"}}));
    EXPECT_EQ(got.features.count("z"), 0u);  // only x's own needs are followed
}

TEST(RequirementCheck, ChainAcrossPackagesIsCompletedInALaterPass) {
    // d switches on b's x after b was passed over; x's own requirement on
    // c's z is met in the next pass.
    ModPackageManager m;
    catalog_add(m, package("b", "1.0.0", {feature("x", "X", false)}, {needs("x", "c", "z", ">=1.0.0")}));
    catalog_add(m, package("c", "1.0.0", {feature("z", "Z", false)}));
    catalog_add(m, package("d", "1.0.0", {feature("hud", "HUD", true)}, {needs("hud", "b", "x")}));
    const Outcome o = check(m);
    EXPECT_TRUE(o.failures.empty());
    // Activations are listed in the order they happen. The second names b's x as the one asking,
    // although x was itself switched on only by the first.
    const std::vector<ModImplicitActivation> wanted = {{"b", "x", "d", "hud"}, {"c", "z", "b", "x"}};
    EXPECT_EQ(o.activations, wanted);
    EXPECT_TRUE(o.effective.at("b").features.at("x").enabled);
    EXPECT_TRUE(o.effective.at("c").features.at("z").enabled);
    // An activation lives only in the returned copy, so nothing is stored for packages the user
    // never selected.
    EXPECT_TRUE(m.selections.empty());
}

TEST(RequirementCheck, OneTupleIsCheckedOnce) {
    ModPackageManager m;
    // The three differ only in their version range, and the owning feature, package and needed
    // feature form the tuple. The first one settles it: 1.0.0 fails >=2.0.0, and the "*" that
    // would have switched core on is not tried.
    catalog_add(m, package("a", "1.0.0", {feature("hud", "HUD", true)},
                   {needs("hud", "b", "core", ">=2.0.0"), needs("hud", "b", "core", "*"), needs("hud", "b", "core", "<0.1.0")}));
    catalog_add(m, package("b", "1.0.0", {feature("core", "Core", false)}));
    const Outcome o = check(m);
    ASSERT_EQ(o.failures.size(), 1u);
    EXPECT_EQ(o.failures[0].message, "a/hud requires b/core, but b 1.0.0 does not satisfy >=2.0.0");
    EXPECT_TRUE(o.activations.empty());
}

TEST(RequirementCheck, ActivationThatCannotCompleteFails) {
    ModPackageManager m;
    catalog_add(m, package("a", "1.0.0", {feature("hud", "HUD", true)}, {needs("hud", "b", "x")}));
    // x needs y, and y needs "legacy", which is a package-level feature and cannot be required.
    // The failure arises one step down, so its text starts with y and not with x.
    catalog_add(m, package("b", "1.0.0", {feature("x", "X", false), feature("y", "Y", false), feature("legacy", "L", false, true)},
                   {}, {requires_feature("x", "y"), requires_feature("y", "legacy")}));
    m.selections["b"] = with_features({{"y", choice(false, true, {{"o", "1"}})}});
    const Outcome o = check(m);
    EXPECT_TRUE(o.activations.empty());
    ASSERT_EQ(o.failures.size(), 1u);
    EXPECT_EQ(o.failures[0].message, "a/hud requires b/x, but y: has an invalid feature requirement");
    EXPECT_EQ(o.effective, m.selections);  // the failed activation leaves b as it was

    // Straight on the helper: the feature set is left as it was found.
    ModSelection working;
    std::set<std::string> enabling = {"other"};
    std::string error;
    EXPECT_FALSE(mod_enable_required_features(m.catalog["b"]["1.0.0"], working, "x", enabling, &error));
    EXPECT_EQ(error, "y: has an invalid feature requirement");
    EXPECT_EQ(enabling, std::set<std::string>{"other"});
    // The error pointer may be null even when the call fails.
    EXPECT_FALSE(mod_enable_required_features(m.catalog["b"]["1.0.0"], working, "y", enabling, nullptr));
}

TEST(RequirementCheck, NullListsAndDescribedFailure) {
    ModPackageManager m;
    catalog_add(m, package("a", "1.0.0", {feature("hud", "HUD", true)}, {needs("hud", "b", "x")}));
    catalog_add(m, package("b", "1.0.0", {feature("x", "X", false)}));
    // Each of the three lists may be null. The activation still takes place in the returned
    // selections.
    const ModSelections effective = m.check_selection(nullptr, nullptr, nullptr);
    EXPECT_TRUE(effective.at("b").features.at("x").enabled);

    std::vector<std::string> messages;
    // With no failure list the message is still appended. "p" is the package that asks, and needs
    // gives its feature f, the needed package q and the needed feature g.
    mod_describe_requirement_failure(&messages, nullptr, "p", needs("f", "q", "g"), "why");
    EXPECT_EQ(messages, std::vector<std::string>{"p/f requires q/g, but why"});
}
