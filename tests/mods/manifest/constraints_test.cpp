// [[constraint]], [[requirement]] and the option conditions every later
// table shares: the records, the faults in checking order, and the
// ordered_integer test on its own.
#include <gtest/gtest.h>

#include "mods/manifest/mod_constraints.h"
#include "tests/mods/manifest/manifest_fixture.h"

using namespace CorvaneV4;

namespace {
// Integer options low (label Low) and high (label High) of "f" with these
// defaults, a boolean "flag" and a choice "mode" (fast or slow).
std::string options(int low, int high) {
    // Both integers share the range 0 to 10, which the requirement tests rely on when they use 11
    // as a refused value. The labels matter too, because the ordering messages name options by
    // label.
    const auto integer = [](const char* id, const char* label, int value) {
        return "[[option]]\nfeature = \"f\"\nid = \"" + std::string(id) + "\"\nlabel = \"" + label +
               "\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = " + std::to_string(value) + "\n";
    };
    return integer("low", "Low", low) + integer("high", "High", high) + manifest_option("f", "flag", "boolean", "") +
           manifest_option("f", "mode", "choice",
                           "default = \"fast\"\nchoices = [{ value = \"fast\", label = \"F\" }, { value = \"slow\", label = \"S\" }]\n");
}
// A second feature for cases where something must belong to a feature other than "f". It has to
// come before the tables that refer to it as their owner in the text the tests build.
const std::string k_g = "[[feature]]\nid = \"g\"\nname = \"G\"\n";

// The list is pasted in as raw TOML, brackets included, so a test can also pass a list with an
// entry of the wrong type.
std::string ordered(const std::string& direction, const std::string& list) {
    return "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"" + direction + "\"\noptions = " + list + "\n";
}
// Whatever is in rest follows the last key and so lands in the same table; each line in it must
// end with a newline.
std::string requires_g(const std::string& rest) {
    return "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n" + rest;
}
// Leaves out the version, so rest can add one without defining the key twice.
std::string requirement(const std::string& rest) {
    return "[[requirement]]\nfeature = \"f\"\npackage = \"engine\"\nrequires_feature = \"turbo\"\n" + rest;
}
// The smallest complete patch, one byte for one byte, so that a fault can only come from its
// conditions.
std::string patch(const std::string& conditions) {
    return "[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n" + conditions;
}
}  // namespace

TEST(ManifestConstraints, RecordsOfTheFixture) {
    const ModPackage p = manifest_read_fixture("v7_constraints.toml");
    // Fatal, because the records are then reached by index.
    ASSERT_EQ(p.constraints.size(), 3u);
    const ModConstraint& order = p.constraints[0];
    EXPECT_EQ(order.feature, "speed");
    EXPECT_EQ(order.kind, MOD_CONSTRAINT_ORDERED_INTEGER);
    EXPECT_EQ(order.direction, MOD_NONINCREASING);
    // The list keeps its order instead of being sorted: the constraint compares each option with
    // the next one, so order is part of its meaning.
    EXPECT_EQ(order.options, (std::vector<std::string>{"low", "high", "top"}));
    EXPECT_EQ(p.constraints[1].kind, MOD_CONSTRAINT_REQUIRES_FEATURE);
    EXPECT_EQ(p.constraints[1].requires_feature, "hud");
    EXPECT_EQ(p.constraints[1].requires_option, "shown");
    // The needed value is held as text even for a boolean option.
    EXPECT_EQ(p.constraints[1].requires_value, "false");
    // Empty when the constraint needs only the feature to be on and names no option.
    EXPECT_EQ(p.constraints[2].requires_option, "");

    ASSERT_EQ(p.requirements.size(), 2u);
    EXPECT_EQ(p.requirements[0].package, "engine");
    EXPECT_EQ(p.requirements[0].version, "*");
    EXPECT_EQ(p.requirements[0].requires_feature, "turbo");
    EXPECT_TRUE(p.requirements[0].conditions.empty());
    EXPECT_EQ(p.requirements[1].version, ">=2.0.0");
    // when_option and a "when" table naming the same value: one entry.
    EXPECT_EQ(p.requirements[1].conditions, (ModConditions{{"low", "5"}, {"mode", "fast"}}));
    ASSERT_EQ(p.plugins.size(), 1u);
    // Plug-ins store their conditions in the same map type as requirements and patches.
    EXPECT_EQ(p.plugins[0].conditions, (ModConditions{{"shown", "true"}}));
}

TEST(ManifestConstraints, FaultsInCheckingOrder) {
    // Defaults of 5 and 3 satisfy nonincreasing and break nondecreasing. A nondecreasing row built
    // on this text thus carries a bad default as well, and shows that its own fault is found
    // earlier.
    const std::string o = options(5, 3);
    // Each row holds a label, a manifest and the message expected. Several carry two faults to pin
    // the order: the unknown feature also has an unknown kind, and the wrong direction also lists
    // a single option. In the duplicate row low, high, low gives 5, 3, 5, which breaks
    // nonincreasing at the last step, yet the duplicate is reported. Moving a check in the reader
    // can change which message appears.
    expect_manifest_faults({
        {"below format 3", manifest_package(2, o + ordered("nondecreasing", "[\"low\", \"high\"]")),
         "constraints require format_version 3"},
        {"unknown feature", manifest_package(3, "[[constraint]]\nfeature = \"g\"\nkind = \"x\"\n"),
         "constraint references unknown feature"},
        {"requires_feature below format 4", manifest_package(3, k_g + requires_g("")),
         "requires_feature constraints require format_version 4"},
        {"requires an unknown feature", manifest_package(4, requires_g("")), "requires_feature references unknown feature"},
        {"requires_option without a value", manifest_package(4, k_g + o + requires_g("requires_option = \"flag\"\nrequires_value = \"\"\n")),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"requires_value alone", manifest_package(4, k_g + requires_g("requires_value = \"true\"\n")),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"an option of the owning feature, not the needed one",
         manifest_package(4, k_g + o + requires_g("requires_option = \"flag\"\nrequires_value = \"true\"\n")),
         "requires_feature references unknown option"},
        {"a value the option refuses",
         manifest_package(4, k_g + manifest_option("g", "on", "boolean", "") +
                                 requires_g("requires_option = \"on\"\nrequires_value = \"yes\"\n")),
         "requires_feature references invalid option value"},
        {"direction", manifest_package(3, o + ordered("increasing", "[\"low\"]")),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"one option", manifest_package(3, o + ordered("nondecreasing", "[\"low\"]")),
         "ordered_integer requires at least two options"},
        {"a boolean option", manifest_package(3, o + ordered("nondecreasing", "[\"low\", \"flag\"]")),
         "ordered_integer must reference same-feature integer options"},
        {"an integer option of another feature",
         manifest_package(3, k_g + o + manifest_option("g", "n", "integer", "min = 0\nmax = 1\ndefault = 0\n") +
                                 ordered("nondecreasing", "[\"low\", \"n\"]")),
         "ordered_integer must reference same-feature integer options"},
        {"a duplicate", manifest_package(3, o + ordered("nonincreasing", "[\"low\", \"high\", \"low\"]")),
         "ordered_integer contains a duplicate option"},
        {"defaults 5 and 3 nondecreasing", manifest_package(3, o + ordered("nondecreasing", "[\"low\", \"high\"]")),
         "constraint defaults are invalid: Low must be less than or equal to High"},
        {"defaults 3 and 5 nonincreasing", manifest_package(3, options(3, 5) + ordered("nonincreasing", "[\"low\", \"high\"]")),
         "constraint defaults are invalid: Low must be greater than or equal to High"},
        {"kind", manifest_package(3, "[[constraint]]\nfeature = \"f\"\nkind = \"Ordered_integer\"\n"), "unknown constraint kind"},
    });
    // These rows lack a required key or hold a value of the wrong type: no kind, no options, a
    // number among the option names, no requires_feature. They carry no expected message, unlike
    // the rows above.
    expect_manifest_library_faults({
        manifest_package(3, "[[constraint]]\nfeature = \"f\"\n"),
        manifest_package(3, o + "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nonincreasing\"\n"),
        manifest_package(3, o + ordered("nonincreasing", "[\"low\", 1]")),
        manifest_package(4, "[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\n"),
    });
}

TEST(ManifestConstraints, DefaultsThatHold) {
    struct Case {
        int low, high;
        const char* direction;
    };
    // Equal neighbours satisfy both directions, so 4 and 4 must be accepted either way; a strict
    // comparison would fail the last two cases.
    for (const Case& c : {Case{5, 3, "nonincreasing"}, Case{3, 5, "nondecreasing"}, Case{4, 4, "nondecreasing"},
                          Case{4, 4, "nonincreasing"}}) {
        const ManifestRead r = manifest_read_text(manifest_package(3, options(c.low, c.high) + ordered(c.direction, "[\"low\", \"high\"]")));
        EXPECT_TRUE(r.ok) << c.low << " " << c.high << " " << c.direction << ": " << r.error;
    }
}

TEST(ManifestRequirements, FaultsInCheckingOrder) {
    const std::string o = options(5, 3);
    // Again some rows have a second fault. The one with "notes" also has an empty version, and so
    // does the package that requires itself; the empty version is reported only when nothing
    // earlier is wrong. "alpha" is named before "zeta" although it is written after it, since the
    // table is walked in key order. The row for the unknown feature has no package at all, so
    // ownership is settled before the package is read.
    expect_manifest_faults({
        {"a legacy package below format 7", manifest_identity(4) + k_manifest_target + requirement(""),
         "requirements require explicit [[feature]] ownership"},
        {"below format 7", manifest_package(6, requirement("")), "requirements require format_version 7"},
        {"the key notes", manifest_package(7, requirement("notes = \"x\"\nversion = \"\"\n")), "requirement has unknown field: notes"},
        {"unknown fields in table order", manifest_package(7, requirement("zeta = 1\nalpha = 1\n")),
         "requirement has unknown field: alpha"},
        {"unknown feature", manifest_package(7, "[[requirement]]\nfeature = \"g\"\n"), "requirement references unknown feature"},
        {"package id", manifest_package(7, "[[requirement]]\nfeature = \"f\"\npackage = \"Engine\"\nrequires_feature = \"t\"\n"),
         "requirement references an invalid id"},
        {"feature id", manifest_package(7, "[[requirement]]\nfeature = \"f\"\npackage = \"e\"\nrequires_feature = \"\"\n"),
         "requirement references an invalid id"},
        {"its own package", manifest_package(7, "[[requirement]]\nfeature = \"f\"\npackage = \"p\"\nrequires_feature = \"f\"\nversion = \"\"\n"),
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {"empty version", manifest_package(7, requirement("version = \"\"\n")), "requirement version is empty"},
        {"a condition value", manifest_package(7, o + requirement("when = { low = \"11\" }\n")),
         "requirement condition has invalid option value"},
    });
    // A condition value must be text even when the option is an integer: low = 5 is refused here,
    // while the fixture's condition on "low" is stored as "5".
    expect_manifest_library_faults({
        manifest_package(7, "[[requirement]]\nfeature = \"f\"\npackage = \"e\"\n"),
        manifest_package(7, requirement("when = \"low\"\n")),
        manifest_package(7, o + requirement("when = { low = 5 }\n")),
        // A value of another type is refused before a conflict is seen.
        manifest_package(7, o + requirement("when_option = \"low\"\nwhen_value = \"1\"\nwhen = { low = \"2\", mode = 1 }\n")),
    });
}

TEST(ManifestConditions, ReadTheSameWayByEveryTable) {
    const std::string o = options(5, 3);
    // The messages differ only in the table's name, "patch" or "plugin". A condition may use
    // options of the table's own feature only, so "gear", which exists under "g", is unknown to a
    // patch of "f". In the two rows on key order, "aa" sorts before "flag" and is reported as
    // unknown, while "flag" sorts before "zz" and its bad value "2" is reported.
    expect_manifest_faults({
        {"when_option alone", manifest_package(1, o + patch("when_option = \"mode\"\n")),
         "patch condition requires both when_option and when_value"},
        {"when_value alone", manifest_package(1, o + patch("when_value = \"fast\"\n")),
         "patch condition requires both when_option and when_value"},
        {"conflict", manifest_package(1, o + patch("when_option = \"mode\"\nwhen_value = \"fast\"\nwhen = { mode = \"slow\" }\n")),
         "patch has conflicting conditions for mode"},
        {"an option of another feature",
         manifest_package(1, k_g + o + manifest_option("g", "gear", "boolean", "") + patch("when = { gear = \"true\" }\n")),
         "patch references unknown option"},
        // Entry by entry in key order: the first entry's fault is reported.
        {"unknown option first", manifest_package(1, o + patch("when = { flag = \"2\", aa = \"1\" }\n")),
         "patch references unknown option"},
        {"bad value first", manifest_package(1, o + patch("when = { zz = \"true\", flag = \"2\" }\n")),
         "patch condition has invalid option value"},
        {"a plug-in", manifest_package(5, o + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\nwhen_option = \"flag\"\n"),
         "plugin condition requires both when_option and when_value"},
    });
    // Both spellings name "mode" with the same value, so they merge into one entry instead of
    // conflicting, and "flag" joins it.
    const ManifestRead one = manifest_read_text(
        manifest_package(1, o + patch("when_option = \"mode\"\nwhen_value = \"fast\"\nwhen = { mode = \"fast\", flag = \"true\" }\n")));
    // Fatal, because a package that failed to read might have no patch to index below.
    ASSERT_TRUE(one.ok) << one.error;
    const ModPatch& p = one.package.patches[0];
    EXPECT_EQ(p.conditions, (ModConditions{{"flag", "true"}, {"mode", "fast"}}));
    // The first entry in key order doubles as the single condition.
    EXPECT_EQ(p.when_option, "flag");
    // The pair comes from the merged map, so it is "flag" and "true" although the manifest wrote
    // when_option as "mode".
    EXPECT_EQ(p.when_value, "true");
}

TEST(ModOrderedIntegerHolds, OverAnyValues) {
    ModPackage p;
    // The package is built by hand, so the check can be given values and ids that the manifest
    // reader would refuse.
    p.options.resize(2);
    p.options[0].feature = p.options[1].feature = "f";
    p.options[0].id = "a", p.options[0].label = "Alpha";
    p.options[1].id = "b", p.options[1].label = "Beta";
    // Kind and direction keep their defaults for the first check. It passes on 1, 2, 2, so the
    // default direction must be nondecreasing.
    ModConstraint c;
    c.feature = "f";
    c.options = {"a", "b", "zz"};
    std::map<std::string, std::string> values = {{"a", "1"}, {"b", "2"}, {"zz", "2"}};
    // Looks values up by reference, so each later change to the map is seen by the next check
    // without building this again.
    const ModOptionValueOf value_of = [&](const std::string& id) { return values[id]; };
    std::string error;

    EXPECT_TRUE(mod_ordered_integer_holds(p, c, value_of, &error));
    c.direction = MOD_NONINCREASING;
    // 1 is less than 2, so the first pair already fails and the message names its two labels.
    EXPECT_FALSE(mod_ordered_integer_holds(p, c, value_of, &error));
    EXPECT_EQ(error, "Alpha must be greater than or equal to Beta");
    c.direction = MOD_NONDECREASING;
    // Now 1 and 2 are in order but 2 and -3 are not, so the message moves on to the second pair.
    // It also shows that negative numbers are read.
    values["zz"] = "-3";
    EXPECT_FALSE(mod_ordered_integer_holds(p, c, value_of, &error));
    EXPECT_EQ(error, "Beta must be less than or equal to zz");  // not in the package: named by its id
    // As a number 5 would be in order after 2, so this fails only because a leading zero is not
    // accepted as an integer.
    values["zz"] = "05";
    EXPECT_FALSE(mod_ordered_integer_holds(p, c, value_of, &error));
    EXPECT_EQ(error, "constraint references a non-integer value");
    // The error pointer is optional; the answer stays the same without it.
    EXPECT_FALSE(mod_ordered_integer_holds(p, c, value_of, nullptr));

    // A single option has no neighbour to compare, so the check holds. The minimum of two options
    // is a rule of the manifest reader, not of this function.
    c.options = {"a"};
    EXPECT_TRUE(mod_ordered_integer_holds(p, c, value_of, &error));
    // Any ordering would pass with this one option, so the false result comes from the kind alone.
    c.kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
    EXPECT_FALSE(mod_ordered_integer_holds(p, c, value_of, &error));
}
