// One constraint against the user's choice: when it binds, and the reason
// texts it gives.
#include <gtest/gtest.h>

#include "mods/resolve/mod_runtime_constraints.h"
#include "tests/mods/resolve/resolve_fixture.h"

using namespace resolve_test;

namespace {

// One row: a label for failure output, the constraint, the choice it is tested against, and the
// expected text.
struct Case {
    const char* what;
    ModConstraint constraint;
    ModSelection selection;
    const char* reason;  // null: holds
};

// The pair has a const key because that is a map's element type, which lets the list be assigned
// to the features directly. The package switch, version and package values keep their defaults.
ModSelection with(std::initializer_list<std::pair<const std::string, ModFeatureSelection>> features) {
    ModSelection s;
    s.features = features;
    return s;
}

// Runs each row with and without a place for the reason. The text starts as "untouched" so that a
// constraint that holds is also shown to leave the caller's string alone.
void expect_cases(const ModPackage& p, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string reason = "untouched";
        const bool holds = runtime_constraint_satisfied(p, c.selection, c.constraint, &reason);
        EXPECT_EQ(holds, c.reason == nullptr) << c.what;
        EXPECT_EQ(reason, c.reason ? c.reason : "untouched") << c.what;
        // Without a text for the reason, the same answer.
        EXPECT_EQ(runtime_constraint_satisfied(p, c.selection, c.constraint, nullptr), holds) << c.what;
    }
}

TEST(RuntimeConstraints, RequiresFeature) {
    const ModPackage p = feature_package();
    const auto on = choice(true, true);
    // "hud" is on by default, so it takes a recorded choice to switch it off. Without the second
    // true the default would count.
    const auto off = choice(false, true);
    // An empty selection leaves "hud" on and "speed" and "extra" off. In the chosen-value rows
    // "size" is 4 or 3 in place of its default 2, and the reason names the required value, not the
    // current one. In the last row the default 2 would match, but the needed feature is off and
    // that is reported first.
    expect_cases(p, {
        {"the owner is off: holds whatever it needs", requires_feature("speed", "extra"), {}, nullptr},
        {"the owner is not declared", requires_feature("ghost", "extra"), {}, nullptr},
        {"the needed feature is on", requires_feature("hud", "extra"), with({{"extra", on}}), nullptr},
        {"the needed feature is off", requires_feature("hud", "extra"), {}, "requires Extra to be enabled"},
        {"an empty display name gives the id", requires_feature("hud", "speed"), {}, "requires speed to be enabled"},
        {"an undeclared feature", requires_feature("hud", "ghost"), {}, "requires ghost to be enabled"},
        {"an option at its default, as required", requires_feature("speed", "hud", "mode", "fast"),
         with({{"speed", on}}), nullptr},
        {"an option at its default, not as required; an empty label gives the id",
         requires_feature("speed", "hud", "mode", "slow"), with({{"speed", on}}), "requires HUD mode = slow"},
        {"a chosen value", requires_feature("speed", "hud", "size", "3"),
         with({{"speed", on}, {"hud", choice(true, false, {{"size", "4"}})}}), "requires HUD Size = 3"},
        {"a chosen value as required", requires_feature("speed", "hud", "size", "3"),
         with({{"speed", on}, {"hud", choice(true, false, {{"size", "3"}})}}), nullptr},
        {"an undeclared option compares its empty value", requires_feature("speed", "hud", "ghost", "1"),
         with({{"speed", on}}), "requires HUD ghost = 1"},
        {"the needed feature switched off by choice", requires_feature("speed", "hud", "size", "2"),
         with({{"speed", on}, {"hud", off}}), "requires HUD to be enabled"},
    });
}

TEST(RuntimeConstraints, OrderedIntegersAndOtherKinds) {
    const ModPackage p = feature_package();
    // The owner must be a feature that is on, here "hud" by default. With an owner that is off the
    // constraint would hold before its kind mattered.
    ModConstraint unknown = ordered("hud", MOD_NONDECREASING, {"size"});
    unknown.kind = 7;
    // "speed" is off by default, so each row has to switch it on or the ordering would not be
    // tested at all.
    const auto speed = [](ModOptionValues values) { return with({{"speed", choice(true, true, values)}}); };
    // Low is 1 and High is 5 unless a row changes them. Choosing 6 breaks 6 <= 5, and choosing 5
    // makes them equal, which holds. "05" is refused for its leading zero: read as a number it
    // would satisfy 1 <= 5, so the row shows that the spelling is checked before the order.
    expect_cases(p, {
        {"defaults 1 <= 5", ordered("speed", MOD_NONDECREASING, {"low", "high"}), speed({}), nullptr},
        {"chosen 6 > 5", ordered("speed", MOD_NONDECREASING, {"low", "high"}), speed({{"low", "6"}}),
         "Low must be less than or equal to High"},
        {"nonincreasing over the defaults", ordered("speed", MOD_NONINCREASING, {"low", "high"}), speed({}),
         "Low must be greater than or equal to High"},
        {"equal values hold both ways", ordered("speed", MOD_NONINCREASING, {"low", "high"}),
         speed({{"low", "5"}}), nullptr},
        {"a value that is not an integer", ordered("speed", MOD_NONDECREASING, {"low", "high"}),
         speed({{"high", "05"}}), "constraint references a non-integer value"},
        {"the owner off", ordered("speed", MOD_NONDECREASING, {"low", "high"}), {}, nullptr},
        {"an unknown kind", unknown, {}, "unsupported constraint kind"},
    });
}

// For a package-level owner the package switch decides whether the constraint binds, and the
// package's own values are the ones compared. The same constraint passes through all three states.
TEST(RuntimeConstraints, ALegacyOwnerFollowsItsPackage) {
    ModPackage old = legacy_package();
    const ModConstraint c = ordered("legacy", MOD_NONINCREASING, {"a", "b"});  // defaults 1, 2 fail
    ModSelection s;
    s.features["legacy"] = choice(true, true);  // not the package switch
    expect_cases(old, {{"the package is off", c, s, nullptr}});
    // With the switch on, the defaults are compared, and 1 >= 2 fails.
    s.enabled = true;
    expect_cases(old, {{"the package is on", c, s, "A must be greater than or equal to B"}});
    // The value goes into the package's own map, not into the "legacy" feature entry. With a at 3
    // and b at its default 2, 3 >= 2 holds.
    s.values = {{"a", "3"}};
    expect_cases(old, {{"the package is on with its values", c, s, nullptr}});
}

}  // namespace
