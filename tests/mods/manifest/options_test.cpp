// Features and options: their faults in checking order, and which value
// texts an option accepts.
#include <gtest/gtest.h>

#include "mods/manifest/mod_options.h"
#include "tests/mods/manifest/manifest_fixture.h"

using namespace CorvaneV4;

namespace {
// Checks features, options and plug-ins in two ways: by reading manifests built from snippets, and
// by calling the option functions directly on records filled by hand. The snippets are joined
// after an identity and a target; unlike manifest_package, this helper adds no feature, so a test
// can begin with a faulty one or declare two. The fault table compares whole messages, which also
// fixes the order of the checks. The direct tests need no file and reach states that the reader
// refuses, such as a step of 0.
std::string feature_package(int format_version, const std::string& tables) {
    return manifest_identity(format_version) + k_manifest_target + tables;
}

// An integer option "n" of feature "f". `bounds` holds min, max, step and default as TOML lines,
// so a case can leave one out, as "max below min" does with the step.
std::string integer(const std::string& bounds) { return manifest_option("f", "n", "integer", bounds); }
}  // namespace

TEST(ManifestFeatures, FaultsInCheckingOrder) {
    // Two valid features, so that "flag" can exist under "g" while an option of "f" names it. An
    // option id counts within its feature, and disabled_by doesn't look outside it.
    const std::string f = k_manifest_feature, g = "[[feature]]\nid = \"g\"\nname = \"G\"\n";
    // Valid by itself and without a default; given twice, it makes the duplicate id.
    const std::string flag = manifest_option("f", "flag", "boolean", "");
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // Rows with several faults fix the order: for a feature the format, the channel, the id, then
    // the name; for an option the id before the type; for a plug-in explicit ownership before the
    // format, and its feature before its id. An empty feature array is a fault and doesn't make
    // the package a legacy one. Off the grid means that default - min is no multiple of step: 10 -
    // 0 leaves 1 when divided by 3, so the last valid value is 9.
    const Case cases[] = {
        {"feature channel below format 6", feature_package(5, "[[feature]]\nid = \"F\"\nname = \"\"\nchannel = \"x\"\n"),
         "per-feature channel requires format_version 6"},
        {"bad channel before bad id", feature_package(6, "[[feature]]\nid = \"F\"\nname = \"\"\nchannel = \"Stable\"\n"),
         "channel must be stable, experimental or developer"},
        {"feature id", feature_package(1, "[[feature]]\nid = \"F\"\nname = \"\"\n"), "invalid or duplicate feature id"},
        {"feature id twice", feature_package(1, f + f), "invalid or duplicate feature id"},
        {"feature name", feature_package(1, "[[feature]]\nid = \"f\"\nname = \"\"\n"), "feature name is empty"},
        {"empty feature array", manifest_identity() + "feature = []\n" + k_manifest_target,
         "package has no [[feature]] entries"},
        {"unknown feature", feature_package(1, f + manifest_option("g", "x", "boolean", "")), "option references unknown feature"},
        {"option id", feature_package(1, f + manifest_option("f", "X", "nope", "")), "invalid or duplicate option id"},
        {"option id twice in one feature", feature_package(1, f + flag + flag), "invalid or duplicate option id"},
        {"choice default given by its label",
         feature_package(1, f + manifest_option("f", "c", "choice",
                                       "default = \"Alpha\"\nchoices = [{ value = \"a\", label = \"Alpha\" }]\n")),
         "choice default is not declared"},
        {"no choices", feature_package(1, f + manifest_option("f", "c", "choice", "default = \"\"\nchoices = []\n")),
         "choice default is not declared"},
        {"boolean default TRUE", feature_package(1, f + manifest_option("f", "b", "boolean", "default = \"TRUE\"\n")),
         "boolean default must be true or false"},
        {"integer default off the grid", feature_package(1, f + integer("min = 0\nmax = 10\nstep = 3\ndefault = 10\n")),
         "invalid integer bounds/default"},
        {"step 0", feature_package(1, f + integer("min = 0\nmax = 10\nstep = 0\ndefault = 0\n")),
         "invalid integer bounds/default"},
        {"max below min", feature_package(1, f + integer("min = 5\nmax = 4\ndefault = 5\n")),
         "invalid integer bounds/default"},
        {"default below min", feature_package(1, f + integer("min = 5\nmax = 9\ndefault = 4\n")),
         "invalid integer bounds/default"},
        {"type bool", feature_package(1, f + manifest_option("f", "b", "bool", "")), "unknown option type"},
        {"type Boolean", feature_package(1, f + manifest_option("f", "b", "Boolean", "")), "unknown option type"},
        {"disabled_by itself", feature_package(1, f + manifest_option("f", "b", "boolean", "disabled_by = \"b\"\n")),
         "option disabled_by references itself"},
        {"disabled_by an integer option",
         feature_package(1, f + integer("min = 0\nmax = 1\ndefault = 0\n") +
                                manifest_option("f", "b", "boolean", "disabled_by = \"n\"\n")),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled_by another feature's option",
         feature_package(1, f + g + manifest_option("g", "flag", "boolean", "") +
                                manifest_option("f", "b", "boolean", "disabled_by = \"flag\"\n")),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled_by nothing", feature_package(1, f + manifest_option("f", "b", "boolean", "disabled_by = \"zz\"\n")),
         "option disabled_by must name a boolean option in the same feature"},
        {"plug-in in a legacy package at format 4",
         manifest_identity(4) + k_manifest_target + "[[plugin]]\nfeature = \"legacy\"\nid = \"x\"\n",
         "plugins require explicit [[feature]] ownership"},
        {"plug-in below format 5", feature_package(4, f + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\n"),
         "plugins require format_version 5"},
        {"plug-in of no feature", feature_package(5, f + "[[plugin]]\nfeature = \"g\"\nid = \"X\"\n"),
         "plugin references unknown feature"},
        {"plug-in id", feature_package(5, f + "[[plugin]]\nfeature = \"f\"\nid = \"X\"\n"), "invalid plugin id"},
        {"netplay Input", feature_package(5, f + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\nnetplay = \"Input\"\n"),
         "plugin netplay must be \"local_view\", \"input\" or \"host_output\""},
    };
    // EXPECT lets the loop go on after a failing row, and `what` tells which one it was.
    for (const Case& c : cases) {
        const ManifestRead r = manifest_read_text(c.text);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, r.path.string() + ": " + c.message) << c.what;
    }
}

// The counterparts of the fault table: texts close to a refused one that must still read.
TEST(ManifestFeatures, AcceptedShapes) {
    const std::string f = k_manifest_feature;
    // A legacy package's options all belong to "legacy", whatever they say.
    ManifestRead legacy = manifest_read_text(manifest_identity() + k_manifest_target +
                                             manifest_option("elsewhere", "a", "boolean", "") + manifest_option("x", "b", "boolean", ""));
    ASSERT_TRUE(legacy.ok) << legacy.error;
    ASSERT_EQ(legacy.package.options.size(), 2u);
    // Neither "elsewhere" nor "x" is a feature of this package. In a feature-style package the
    // same key would fail with "option references unknown feature".
    EXPECT_EQ(legacy.package.options[0].feature, "legacy");
    EXPECT_EQ(legacy.package.options[1].feature, "legacy");

    // Same bounds as the refused case with default 10. 9 is three steps from 0, and max needn't
    // lie on the grid itself.
    const ManifestRead grid = manifest_read_text(feature_package(1, f + integer("min = 0\nmax = 10\nstep = 3\ndefault = 9\n")));
    ASSERT_TRUE(grid.ok) << grid.error;
    EXPECT_EQ(grid.package.options[0].default_value, "9");

    // The default equals min, so it is zero steps away. The steps count from -5, not from 0, and
    // the sign must survive in the stored text.
    const ManifestRead negative = manifest_read_text(feature_package(1, f + integer("min = -5\nmax = 5\nstep = 5\ndefault = -5\n")));
    ASSERT_TRUE(negative.ok) << negative.error;
    EXPECT_EQ(negative.package.options[0].default_value, "-5");

    // A choice whose default is declared twice, and duplicate choice values.
    const ManifestRead choice = manifest_read_text(feature_package(
        1, f + manifest_option("f", "c", "choice", "default = \"a\"\nchoices = [{ value = \"a\", label = \"1\" }, { value = \"a\", label = \"2\" }]\n")));
    ASSERT_TRUE(choice.ok) << choice.error;
    // Both entries stay, in spite of their equal values: the reader neither merges nor refuses
    // duplicates.
    EXPECT_EQ(choice.package.options[0].choices.size(), 2u);
}

// Calls mod_option_accepts without the reader, so it covers values that come from elsewhere than a
// manifest's default.
TEST(ModOptionAccepts, ByType) {
    ModOption boolean;
    boolean.type = MOD_OPTION_BOOLEAN;
    ModOption choice;
    choice.type = MOD_OPTION_CHOICE;
    // In each pair the value comes first and the label second. Only the value is accepted, so "b"
    // passes and "Beta" does not.
    choice.choices = {{"a", "Alpha"}, {"b", "Beta"}};
    ModOption grid;
    grid.type = MOD_OPTION_INTEGER;
    // The accepted numbers are exactly -5, 0 and 5.
    grid.min = -5, grid.max = 5, grid.step = 5;
    ModOption wide;
    wide.type = 7;  // any other type is checked as an integer; max - min = 2^64 - 1, a multiple of 3
    // The distance doesn't fit a signed 64-bit number, so a signed subtraction would overflow
    // here.
    wide.min = INT64_MIN, wide.max = INT64_MAX, wide.step = 3;
    // A copy of `grid` that differs in the step alone. "0" passes for `grid`, so its refusal here
    // is due to the step, which can't be used as a divisor.
    ModOption no_step = grid;
    no_step.step = 0;

    // `option` is a reference, so the records above must outlive the table.
    struct Case {
        const char* what;
        const ModOption& option;
        const char* value;
        bool want;
    };
    // For the grid, 3 is refused because 3 - (-5) = 8 leaves 3 when divided by 5; 10 and -10 fit
    // the steps but lie outside the bounds. "+5", "05" and "-0" name valid numbers in another
    // spelling and are refused, so one number has one text. For `wide`, 9223372036854775806 is
    // 2^64 - 2 from min, which leaves 2 when divided by 3.
    const Case cases[] = {
        {"boolean", boolean, "true", true},      {"boolean", boolean, "false", true},
        {"boolean", boolean, "TRUE", false},     {"boolean", boolean, "1", false},
        {"boolean", boolean, "", false},         {"choice", choice, "b", true},
        {"choice", choice, "Beta", false},       {"choice", choice, "B", false},
        {"grid", grid, "-5", true},              {"grid", grid, "0", true},
        {"grid", grid, "5", true},               {"grid", grid, "3", false},
        {"grid", grid, "10", false},             {"grid", grid, "-10", false},
        {"grid", grid, "+5", false},             {"grid", grid, "05", false},
        {"grid", grid, "-0", false},             {"grid", grid, "0.0", false},
        {"wide", wide, "-9223372036854775808", true},  {"wide", wide, "9223372036854775807", true},
        {"wide", wide, "9223372036854775806", false},  {"no step", no_step, "0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(mod_option_accepts(c.option, c.value), c.want) << c.what << " " << c.value;
}

// With equal ids present, the lookups must return the first in list order.
TEST(ModLookups, FirstMatchById) {
    std::vector<ModFeature> features(3);
    features[0].id = "a", features[1].id = "b", features[2].id = "b";
    // Addresses are compared because the two "b" entries look alike. The result points into the
    // vector, so it goes stale once the vector reallocates.
    EXPECT_EQ(mod_find_feature(features, "b"), &features[1]);
    EXPECT_EQ(mod_find_feature(features, "c"), nullptr);
    std::vector<ModOption> options(3);
    options[0].feature = "a", options[0].id = "x";
    options[1].feature = "b", options[1].id = "x";
    options[2].feature = "b", options[2].id = "x";
    // Option 0 has the same id under another feature and must be passed over: feature and id have
    // to match together.
    EXPECT_EQ(mod_find_option(options, "b", "x"), &options[1]);
    // The feature "a" exists but has no "y"; a match on the feature alone isn't enough.
    EXPECT_EQ(mod_find_option(options, "a", "y"), nullptr);
}
