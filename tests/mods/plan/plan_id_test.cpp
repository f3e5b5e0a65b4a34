// The plan id: the SHA-256 of the fingerprint text, which lists what the
// plan applies. It follows every applied fact and nothing else.
#include "tests/mods/plan/plan_fixture.h"
#include <functional>
#include <iostream>

#include "tests/support/run_program.h"

using namespace plan_test;
namespace fs = std::filesystem;

namespace {
constexpr u64 k_at = 0x80010000;

// Package "p": features f (on by default, options n = 3 and mode "fast")
// and g (off by default, option k = 1), a whole write, a sparse write
// driven by n, and an overlay.
ModPackageManager rich_manager(const fs::path& dir) {
    ModPackageManager manager;
    ModPackage p = package("p");
    p.version = "1.2.0";
    p.features.push_back(feature("g", "G", false));
    p.options = {integer("n", "3"), option("f", "mode", "Mode", MOD_OPTION_CHOICE, "fast"), integer("k", "1")};
    p.options[1].choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    p.options[2].feature = "g";
    p.patches = {literal(k_at, {0xAA, 0xBB}, {0x01, 0x02}),
                 sparse(0x930, {0, 0, 0, 0}, {option_field(2, "n", MOD_ENCODING_U8)}, MOD_TARGET_DISC_RAW)};
    p.overlays = {overlay(dir, "o.bin", 0x20, {9, 9})};
    catalog_add(manager, p);
    return manager;
}
}  // namespace

TEST(PlanId, FingerprintTextAndItsDigest) {
    const fs::path dir = test_temp_dir("plan_id");
    const ModPackageManager manager = rich_manager(dir);
    const ModPlan plan = resolve(manager);
    ASSERT_TRUE(plan.active) << errors_of(plan);
    const std::string text = mod_plan_fingerprint_text(plan, k_disc);
    std::cout << text;
    const std::string overlay_sha = mod_sha256_hex({9, 9});
    EXPECT_EQ(text, "source_disc=" + k_disc + "\n"
                    "p@1.2.0\n"
                    "feature:f=enabled\n"
                    "feature:f:n=3\n"
                    "feature:f:mode=fast\n"
                    "feature:g=disabled\n"
                    "feature:g:k=1\n"
                    "main_exe@80010000:aabb>0102:p:f\n"
                    "sparse_disc_raw@930:guard=00000000:owned=2=03,:p:f\n"
                    "disc_user_overlay@20:" + overlay_sha + "::p:f\n");
    // The id is what sha256sum makes of the text.
    const fs::path file = dir / "fingerprint.txt";
    std::ofstream(file, std::ios::binary) << text;
    const std::string sum = run_shell_capture("sha256sum '" + file.string() + "'");
    EXPECT_EQ(sum.substr(0, 64), plan.id) << sum;
    fs::remove_all(dir);
}

TEST(PlanId, FollowsWhatThePlanAppliesAndNothingElse) {
    const fs::path dir = test_temp_dir("plan_id");
    const ModPackageManager base = rich_manager(dir);
    const std::string id = resolve(base).id;
    ASSERT_FALSE(id.empty());

    // The same choice reached another way: the default feature switched on
    // explicitly and its default values stored.
    ModPackageManager same = rich_manager(dir);
    ModFeatureSelection& f = same.selections["p"].features["f"];
    f = choice(true, true, {{"mode", "fast"}});
    f.values["n"] = "3";
    EXPECT_EQ(resolve(same).id, id);

    struct Change {
        const char* what;
        std::function<void(ModPackageManager&)> apply;
        std::string disc = k_disc;
    };
    const std::vector<Change> changes = {
        {"a planned byte", [](ModPackageManager& m) { m.catalog["p"]["1.2.0"].patches[0].replace = {0x01, 0x03}; }},
        {"an option value that changes no byte",
         [](ModPackageManager& m) { m.selections["p"].features["f"] = choice(true, true, {{"mode", "slow"}}); }},
        {"an option value of a disabled feature",
         [](ModPackageManager& m) { m.selections["p"].features["g"] = choice(false, true, {{"k", "2"}}); }},
        {"an enabled flag that changes no byte",
         [](ModPackageManager& m) { m.selections["p"].features["g"] = choice(true, true); }},
        {"the disc digest", [](ModPackageManager&) {}, std::string(64, 'c')},
    };
    for (const Change& c : changes) {
        ModPackageManager changed = rich_manager(dir);
        c.apply(changed);
        const ModPlan plan = resolve(changed, c.disc);
        ASSERT_TRUE(plan.active) << c.what << errors_of(plan);
        EXPECT_NE(plan.id, id) << c.what;
    }
    fs::remove_all(dir);
}

TEST(PlanId, AnEmptySelectionIsAnActivePlan) {
    ModPackageManager manager;
    catalog_add(manager, package("off", false));
    const ModPlan plan = resolve(manager);
    expect_plan_shape(plan);
    ASSERT_TRUE(plan.active);
    EXPECT_EQ(plan.id, mod_sha256_hex(bytes_of("source_disc=" + k_disc + "\n")));
    EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.selections.empty());
}

TEST(PlanOptionValue, ReadsTheSelectionThePlanRecorded) {
    const fs::path dir = test_temp_dir("plan_id");
    ModPackageManager manager = rich_manager(dir);
    manager.selections["p"].features["f"] = choice(true, true, {{"mode", "slow"}});
    const ModPlan plan = resolve(manager);
    ASSERT_TRUE(plan.active) << errors_of(plan);
    // Later changes to the selection do not reach the plan's values.
    manager.selections["p"].features["f"].values["mode"] = "fast";
    EXPECT_EQ(manager.plan_option_value(plan, "p", "f", "mode"), "slow");
    EXPECT_EQ(manager.plan_option_value(plan, "p", "f", "n"), "3");
    EXPECT_EQ(manager.plan_option_value(plan, "p", "f", "unknown"), "");
    EXPECT_EQ(manager.plan_option_value(plan, "absent", "f", "n"), "");
    // A package the plan recorded nothing for reads its defaults.
    EXPECT_EQ(manager.plan_option_value(ModPlan(), "p", "g", "k"), "1");
    fs::remove_all(dir);
}
