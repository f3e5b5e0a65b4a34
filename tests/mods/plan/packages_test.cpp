// Which packages take part in a plan, their validation and their order:
// each case is a catalogue and a selection with the exact errors (in the
// order found) or the packages of the active plan.
#include <functional>

#include "mods/resolve/mod_requirements.h"
#include "tests/mods/plan/plan_fixture.h"

using namespace plan_test;

namespace {
// One row of the table. An inactive plan lists no packages, so a row with errors leaves packages
// empty; a row with both lists empty expects an active plan that no package takes part in.
struct PackagesCase {
    const char* what;
    std::function<void(ModPackageManager&)> build;
    std::vector<std::string> errors;    // empty: the plan is active
    std::vector<std::string> packages;  // of the active plan, in plan order
};

// A legacy package that matches any game, with one patch of a single byte from 1 to 2. The patch
// helper assigns its patches to "f", so the feature is renamed to "legacy" afterwards.
ModPackage legacy(const char* id) {
    ModPackage p = resolve_test::legacy_package();
    p.id = id;
    p.targets = {{"*", "", ""}};
    p.patches = {literal(0x80010000, {1}, {2})};
    p.patches[0].feature = "legacy";
    return p;
}

// Takes the package by value and returns it, so calls can be nested to add several dependencies;
// the innermost call adds the first one. The default "*" accepts whatever version is there.
ModPackage depends(ModPackage p, const char* on, const char* version = "*") {
    p.dependencies.push_back({on, version});
    return p;
}
}  // namespace

// Each row compares the full error list, so a missing, extra or reordered message fails. Rows with
// several faults thereby fix the order of the checks.
TEST(PlanPackages, ActiveSetValidationAndOrder) {
    const std::vector<PackagesCase> cases = {
        {"a package without targets is silent while its feature is off",
         [](ModPackageManager& m) {
             ModPackage p = package("p", false);
             p.targets.clear();
             catalog_add(m, p);
         },
         {}, {}},
        {"a package without targets fails once a feature is on",
         [](ModPackageManager& m) {
             ModPackage p = package("p");
             p.targets.clear();
             catalog_add(m, p);
         },
         {"package does not target this game/image: p"}, {}},
        {"targets are matched by game id and both digests",
         [](ModPackageManager& m) {
             ModPackage p = package("p");
             // Each target misses in a different field: the game id, then the disc digest, then
             // the EXE digest. A match in two fields out of three is not enough.
             p.targets = {{"OTHER", "", ""}, {k_game, k_exe, "0"}, {k_game, "0", k_disc}};
             catalog_add(m, p);
         },
         {"package does not target this game/image: p"}, {}},
        {"a \"*\" target with empty digests matches, a later one need not",
         [](ModPackageManager& m) {
             ModPackage p = package("p");
             // The match stands in the middle, so neither a failing target before it nor one after
             // it may decide the result.
             p.targets = {{"OTHER", "", ""}, {"*", "", ""}, {"x", "y", "z"}};
             catalog_add(m, p);
             ModPackage q = package("q");
             // The counterpart with nothing left open: the game id and both digests are spelled
             // out and equal those being resolved.
             q.targets = {{k_game, k_exe, k_disc}};
             catalog_add(m, q);
         },
         {}, {"p", "q"}},
        {"an untouched feature enabled by default makes the package active; one off by default does not",
         [](ModPackageManager& m) {
             catalog_add(m, package("on"));
             catalog_add(m, package("off", false));
         },
         {}, {"on"}},
        {"a legacy package counts only through its package flag",
         [](ModPackageManager& m) {
             catalog_add(m, legacy("old"));
             catalog_add(m, legacy("older"));
             m.selections["old"].enabled = true;
             // A feature choice does not switch a legacy package on.
             m.selections["older"].features["legacy"] = choice(true, true);
         },
         {}, {"old"}},
        {"two packages depending on each other give one cycle, at the lower id",
         [](ModPackageManager& m) {
             // "b" is added first, yet the cycle is reported at "a": the walk goes by package id
             // and not by the order of adding.
             catalog_add(m, depends(package("b"), "a"));
             catalog_add(m, depends(package("a"), "b"));
         },
         {"dependency cycle includes a"}, {}},
        {"dependencies come first, the rest in id order",
         [](ModPackageManager& m) {
             // "a" needs "d" and "c", and "c" needs "d", so the three come out as d, c, a. "b"
             // depends on nothing and follows after "a". The shared dependency "d" is listed once.
             catalog_add(m, depends(depends(package("a"), "d", ">=1.0.0"), "c"));
             catalog_add(m, package("b"));
             catalog_add(m, depends(package("c"), "d"));
             catalog_add(m, package("d"));
         },
         {}, {"d", "c", "a", "b"}},
        {"dependencies, conflicts, constraints and versions in the package-id order",
         [](ModPackageManager& m) {
             // Two different failures in one package: "missing" is not in the catalogue, while "b"
             // is there as 1.0.0 and falls short of >=2.0.0.
             catalog_add(m, depends(depends(package("a"), "missing"), "b", ">=2.0.0"));
             ModPackage b = package("b");
             // "gone" is not in the catalogue, so naming it as a conflict has no effect; the
             // active "a" gives the message.
             b.conflicts = {"a", "gone"};
             catalog_add(m, b);
             ModPackage c = resolve_test::feature_package();
             c.id = "c";
             c.targets = {{"*", "", ""}};
             // Two constraints of the same feature, of which the one on "extra" is the one that
             // fails; "speed" adds no message.
             c.constraints = {resolve_test::requires_feature("hud", "extra"),
                              resolve_test::requires_feature("hud", "speed")};
             catalog_add(m, c);
         },
         {"a requires enabled package missing", "a requires b >=2.0.0", "b conflicts with a",
          "c/hud: requires Extra to be enabled"},
         {}},
        {"a stored value of a disabled feature is not checked",
         [](ModPackageManager& m) {
             ModPackage p = package("p", false);
             p.options = {integer("n", "1", 0, 9)};
             catalog_add(m, p);
             // 99 is outside 0 to 9 but is ignored, because the feature that owns the option is
             // switched off here.
             m.selections["p"].features["f"] = choice(false, true, {{"n", "99"}});
         },
         {}, {}},
        {"a stored value of an enabled feature is checked; a default is not",
         [](ModPackageManager& m) {
             ModPackage p = package("p");
             // The default of "m" is out of range as well and is not reported, as no value is
             // stored for it.
             p.options = {integer("n", "1", 0, 9), integer("m", "99", 0, 9), integer("k", "1", 0, 9)};
             catalog_add(m, p);
             // "99" is above the maximum of 9. "007" would be 7 and in range, but is refused too,
             // so the text form of a stored number counts and not just its value.
             m.selections["p"].features["f"] = choice(true, true, {{"n", "99"}, {"k", "007"}});
         },
         {"p/f: invalid value for n", "p/f: invalid value for k"}, {}},
        {"a legacy package's own values are checked",
         [](ModPackageManager& m) {
             catalog_add(m, legacy("old"));
             m.selections["old"].enabled = true;
             // Values of a legacy package are stored on the selection itself and not under a
             // feature; the message still names the feature "legacy".
             m.selections["old"].values = {{"a", "x"}};
         },
         {"old/legacy: invalid value for a"}, {}},
        {"a selected version that is not installed, whatever the entry enables",
         [](ModPackageManager& m) {
             catalog_add(m, package("p", false));
             // Version 1.0.0 is the installed one. The missing version is an error even though "p"
             // has its feature off, and it keeps the valid package "q" out of the plan too.
             m.selections["p"].version = "2.0.0";
             catalog_add(m, package("q"));
         },
         {"selected package/version is not installed: p"}, {}},
        {"a \"builtin:\" resolver is unavailable: the registry is empty",
         [](ModPackageManager& m) {
             ModPackage p = package("p");
             // The message gives the resolver's name without the "builtin:" prefix.
             p.resolver = "builtin:fancy";
             catalog_add(m, p);
         },
         {"p: built-in resolver is unavailable: fancy"}, {}},
    };
    for (const PackagesCase& c : cases) {
        // A fresh manager for each row, so that no catalogue entry or selection carries over to
        // the next.
        ModPackageManager manager;
        c.build(manager);
        const ModPlan plan = resolve(manager);
        // Also covers what the table leaves out: whether the plan is active must agree with its
        // error list.
        expect_plan_shape(plan);
        EXPECT_EQ(plan.errors, c.errors) << c.what;
        std::vector<std::string> ids;
        for (const ModPackage* p : plan.packages) ids.push_back(p->id);
        EXPECT_EQ(ids, c.packages) << c.what;
    }
}

// Requirements come first: their failures are conflicts of the plan too,
// and an inactive plan keeps them with the implicit activations.
TEST(PlanPackages, RequirementsFeedTheConflictsAndActivations) {
    ModPackageManager manager;
    ModPackage needs = package("needs");
    // The first requirement can be met by switching lib/g on; the second cannot, as "absent" is
    // not in the catalogue.
    needs.requirements = {resolve_test::needs("f", "lib", "g"), resolve_test::needs("f", "absent", "g")};
    catalog_add(manager, needs);
    ModPackage lib = package("lib", false);
    lib.features.push_back(feature("g", "G", false));
    catalog_add(manager, lib);
    ModPackage broken = package("broken");
    // An independent fault of another kind, to show that errors found after the requirements are
    // still collected.
    broken.targets.clear();
    catalog_add(manager, broken);

    const ModPlan plan = resolve(manager);
    expect_plan_shape(plan);
    ASSERT_EQ(plan.errors.size(), 2u) << errors_of(plan);
    EXPECT_EQ(plan.errors[0], "needs/f requires absent/g, but package absent is not in this build's mod catalog");
    EXPECT_EQ(plan.errors[1], "package does not target this game/image: broken");
    // Two errors but one conflict: the requirement failure is listed in both places, the target
    // mismatch among the errors alone.
    ASSERT_EQ(plan.conflicts.size(), 1u);
    const PlanConflict& c = plan.conflicts[0];
    EXPECT_EQ(c.message, plan.errors[0]);
    EXPECT_EQ(c.location, "requirement:absent/g");
    EXPECT_EQ(c.first_package + "/" + c.first_feature + " " + c.second_package + "/" + c.second_feature,
              "needs/f absent/g");
    // The activation of lib/g is kept although the plan failed for other reasons.
    ASSERT_EQ(plan.implicit_activations.size(), 1u);
    const PlanImplicitActivation& a = plan.implicit_activations[0];
    EXPECT_EQ(a.package_id + "/" + a.feature_id + " by " + a.required_by_package + "/" + a.required_by_feature,
              "lib/g by needs/f");

    // Without the two faults the plan is active and resolved from the
    // effective selection: lib is in it through the activation.
    manager.catalog.erase("broken");
    // Drops the requirement on "absent", which is the last one; the one on lib/g stays and must
    // still cause the activation.
    manager.catalog["needs"]["1.0.0"].requirements.pop_back();
    const ModPlan fixed = resolve(manager);
    expect_plan_shape(fixed);
    ASSERT_TRUE(fixed.active) << errors_of(fixed);
    ASSERT_EQ(fixed.packages.size(), 2u);
    EXPECT_EQ(fixed.packages[0]->id, "lib");
    EXPECT_TRUE(fixed.selections.at("lib").features.at("g").enabled);
    EXPECT_EQ(fixed.implicit_activations.size(), 1u);
    // The activation lives in the plan's own selections. The manager's stored selection is left as
    // it was, so resolving does not alter the user's choices.
    EXPECT_FALSE(manager.selections.count("lib"));
}
