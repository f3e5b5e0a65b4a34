// Overlays, plug-ins, resources and derived discs of active packages: what
// is taken, what is read and checked, and the messages.
#include "mods/plugins/plugin_registry.h"
#include "tests/mods/plan/plan_fixture.h"

using namespace plan_test;
namespace fs = std::filesystem;

namespace {
// Does nothing beyond reporting 1; the plan tests need a registered callback, not an effect.
int activate_nothing() { return 1; }

// A plug-in id this program does not have, and one the tests register.
const char* const k_missing_plugin = "test.plan.missing";
const char* const k_test_plugin = "test.plan.present";

// Must run before a plan is resolved, because a plug-in id without a registration is reported as
// unavailable.
void register_test_plugin() { mod_plugin_set_activation_callback(k_test_plugin, activate_nothing); }

// Removes the directory in its destructor, so the files go away even when a failed ASSERT returns
// from the test early.
struct TempDir {
    fs::path path = test_temp_dir("plan_entries");
    ~TempDir() { fs::remove_all(path); }
};
}  // namespace

TEST(PlanEntries, OverlayPayloadsAreReadAndChecked) {
    TempDir dir;
    ModPackageManager manager;
    ModPackage p = package("p");
    const std::vector<u8> payload = bytes_of("payload bytes");
    // The orders run against the list positions: a.bin is stored first with order 2, b.bin second
    // with order 1. The plan has to sort them rather than copy the list.
    p.overlays = {overlay(dir.path, "a.bin", 0x930, payload, MOD_TARGET_DISC_RAW, 2),
                  overlay(dir.path, "b.bin", 0x10, bytes_of("second"), MOD_TARGET_DISC_USER, 1)};
    // A made-up digest that does not belong to the payload. The plan stays active and carries it
    // along unchanged, so resolving does not compare it with the payload file; that is what sha256
    // is for.
    p.overlays[0].expected_sha256 = std::string(64, '5');
    catalog_add(manager, p);

    const ModPlan plan = resolve(manager);
    expect_plan_shape(plan);
    ASSERT_TRUE(plan.active) << errors_of(plan);
    ASSERT_EQ(plan.overlays.size(), 2u);
    // By order: b.bin first.
    EXPECT_EQ(plan.overlays[0].bytes, bytes_of("second"));
    const PlanOverlay& o = plan.overlays[1];
    EXPECT_EQ(o.target, PLAN_TARGET_DISC_RAW);
    EXPECT_EQ(o.offset, 0x930u);
    EXPECT_EQ(o.bytes, payload);
    EXPECT_EQ(o.sha256, mod_sha256_hex(payload));
    EXPECT_EQ(o.expected_sha256, std::string(64, '5'));
    EXPECT_EQ(o.package_id + "/" + o.feature_id, "p/f");

    // The same size, other bytes: edited after installation. A missing
    // payload gives the reader's message. Both are reported.
    write_file(dir.path / "a.bin", bytes_of("PAYLOAD BYTES"));
    fs::remove(dir.path / "b.bin");
    // The messages follow the overlay order as well: b.bin (order 1) is reported before a.bin
    // (order 2).
    const ModPlan edited = resolve(manager);
    expect_plan_shape(edited);
    EXPECT_EQ(edited.errors, (std::vector<std::string>{"p/f: cannot open " + (dir.path / "b.bin").string(),
                                                        "p/f: overlay payload changed after installation"}));
    // One byte longer: changed too.
    write_file(dir.path / "b.bin", bytes_of("second!"));
    // Restoring a.bin leaves b.bin as the single fault: it now has 7 bytes where the overlay
    // recorded 6.
    write_file(dir.path / "a.bin", payload);
    EXPECT_EQ(resolve(manager).errors, (std::vector<std::string>{"p/f: overlay payload changed after installation"}));
}

TEST(PlanEntries, WhenFeatureFollowsAnotherPackage) {
    TempDir dir;
    // The overlay applies exactly when other/g is in the required state, and an inactive package
    // counts as its feature being off. The table covers all four combinations of the two flags.
    struct Case {
        const char* what;
        bool other_active;  // "other" is in the catalogue with "g" on
        bool required;      // the overlay's required state of other/g
        bool applies;
    };
    const Case cases[] = {
        {"inactive package, required off", false, false, true},
        {"inactive package, required on", false, true, false},
        {"active package, required on", true, true, true},
        {"active package, required off", true, false, false},
    };
    for (const Case& c : cases) {
        ModPackageManager manager;
        ModPackage p = package("p");
        p.overlays = {overlay(dir.path, "o.bin", 0, {1})};
        p.overlays[0].has_when_feature = true;
        p.overlays[0].when_package = "other";
        p.overlays[0].when_feature = "g";
        p.overlays[0].when_enabled = c.required;
        catalog_add(manager, p);
        // Both features of "other" are off by default, so the selection of g below is the one
        // thing that can make the package active.
        ModPackage other = package("other", false);
        other.features.push_back(feature("g", "G", false));
        catalog_add(manager, other);
        if (c.other_active) manager.selections["other"].features["g"] = choice(true, true);
        const ModPlan plan = resolve(manager);
        ASSERT_TRUE(plan.active) << c.what << errors_of(plan);
        // An unmet condition is not an error: the plan is still active and the overlay is simply
        // left out.
        EXPECT_EQ(plan.overlays.size(), c.applies ? 1u : 0u) << c.what;
    }
}

// Resolves the same catalogue twice: first with an unavailable plug-in under the enabled feature,
// then without it. The unavailable one under the disabled feature stays throughout and must never
// matter.
TEST(PlanEntries, PluginsOfEnabledFeaturesMustBeAvailable) {
    register_test_plugin();
    ModPackageManager manager;
    ModPackage p = package("p");
    p.features.push_back(feature("off", "Off", false));
    // The two missing entries are alike until the second is moved to "off" below. Exactly one
    // message is then expected, which shows that the feature's state decides.
    p.plugins = {plugin(k_test_plugin, 1), plugin(k_missing_plugin), plugin(k_missing_plugin)};
    p.plugins[0].input = true;
    p.plugins[2].feature = "off";  // ignored though unavailable
    catalog_add(manager, p);
    const ModPlan plan = resolve(manager);
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"p/f: trusted plugin is unavailable: test.plan.missing"}));

    // Index 1 is the missing plug-in of "f". The edit is made in the catalogue, which is what
    // resolve reads.
    manager.catalog["p"]["1.0.0"].plugins.erase(manager.catalog["p"]["1.0.0"].plugins.begin() + 1);
    const ModPlan fixed = resolve(manager);
    ASSERT_TRUE(fixed.active) << errors_of(fixed);
    ASSERT_EQ(fixed.plugins.size(), 1u);
    const ActivePlugin& a = fixed.plugins[0];
    EXPECT_EQ(a.plugin_id + " " + a.package_id + "/" + a.feature_id, std::string(k_test_plugin) + " p/f");
    // Packs the three flags into one number so that one comparison checks them all: with input
    // alone set, 0 + 2 * 1 + 4 * 0 = 2.
    EXPECT_EQ(a.local_view + 2 * a.input + 4 * a.host_output, 2);
}

// Five resources cover the different outcomes: a selected file, a folder from the package, an
// unselected optional file, a required file of a disabled feature, and an input-only file. The
// first two are bound, the others leave no trace in the first plan.
TEST(PlanEntries, ResourcesAreBoundWithTheirDonorMedia) {
    TempDir dir;
    const std::vector<u8> donor = bytes_of("donor medium");
    write_file(dir.path / "donor.bin", donor);
    fs::create_directories(dir.path / "pack" / "textures");

    ModPackageManager manager;
    ModPackage p = package("p");
    // The folder resource has the relative path "textures", which is joined to this directory; the
    // bound path is therefore pack/textures.
    p.directory = dir.path / "pack";
    p.features.push_back(feature("off", "Off", false));
    ModResource media = resolve_test::resource("f", "media", "file");
    // Size and digest are taken from the donor bytes while the file is still intact, so a later
    // edit of the file no longer fits them.
    media.size = donor.size();
    media.sha256 = mod_sha256_hex(donor);
    ModResource folder = resolve_test::resource("f", "textures", "folder", "textures");
    // Nothing is selected for it, and as it is not required that gives neither a binding nor an
    // error.
    ModResource optional = resolve_test::resource("f", "optional", "file");
    ModResource off_required = resolve_test::resource("off", "needed", "file");
    // Without a selection this would be an error, but its feature is off in the first plan.
    // Switching "off" on later brings the message out.
    off_required.required = true;
    ModResource input = resolve_test::resource("f", "input", "file");
    // Although required and never selected, an input-only resource is neither bound nor reported,
    // in the first plan or in the failing one.
    input.input_only = true;
    input.required = true;
    p.resources = {media, folder, optional, off_required, input};
    catalog_add(manager, p);
    manager.selections["p"].features["f"].resources["media"] = (dir.path / "donor.bin").string();

    const ModPlan plan = resolve(manager);
    ASSERT_TRUE(plan.active) << errors_of(plan);
    ASSERT_EQ(plan.resources.size(), 2u);
    const PlanResourceBinding& m = plan.resources[0];
    EXPECT_EQ(m.package_id + "/" + m.feature_id + "/" + m.resource_id, "p/f/media");
    EXPECT_EQ(m.path, dir.path / "donor.bin");
    EXPECT_EQ(m.sha256, media.sha256);
    // A bound file has its bytes in memory. The pointer must be checked first, as the next line
    // dereferences it.
    ASSERT_TRUE(m.media);
    EXPECT_EQ(*m.media, donor);
    // Copies of the plan share the medium.
    const ModPlan copy = plan;
    EXPECT_EQ(copy.resources[0].media.get(), m.media.get());
    const PlanResourceBinding& f = plan.resources[1];
    EXPECT_EQ(f.path, dir.path / "pack" / "textures");
    EXPECT_EQ(f.format, "folder");
    // A folder is bound by path alone, so it has no bytes to share.
    EXPECT_FALSE(f.media);
    // The fingerprint line holds the format, the size (12 bytes here) and the digest, but not the
    // path the user selected.
    EXPECT_NE(mod_plan_fingerprint_text(plan, k_disc).find("resource:p:f:media=file:12:" + media.sha256 + "\n"),
              std::string::npos);

    // A file that misses its digest, and a required resource of an enabled
    // feature left unbound.
    write_file(dir.path / "donor.bin", bytes_of("donor MEDIUM"));
    manager.selections["p"].features["off"] = choice(true, true);
    // "donor MEDIUM" is 12 bytes long like the original, so the size still fits and the digest has
    // to catch the change.
    const ModPlan failed = resolve(manager);
    EXPECT_EQ(failed.errors, (std::vector<std::string>{"p/f: media: donor SHA-256 does not match",
                                                       "p/off: required resource not selected: needed"}));
    // A package naming a media preparer has its resources left to it when
    // asked.
    manager.catalog["p"]["1.0.0"].prepare = "some.preparer";
    // The last argument is what asks for it. The damaged donor and the unbound required resource
    // are both still in place, yet the plan is active, so neither is looked at.
    const ModPlan skipped = manager.resolve(k_game, k_exe, k_disc, true);
    ASSERT_TRUE(skipped.active) << errors_of(skipped);
    EXPECT_TRUE(skipped.resources.empty());
}

TEST(PlanEntries, DerivedDiscsOfLegacyPackages) {
    ModPackageManager manager;
    ModPackage old = resolve_test::legacy_package();
    old.targets = {{"*", "", ""}};
    ModDerivedDisc d;
    d.patch = "/pkg/a.vcdiff";
    d.patch_sha256 = std::string(64, 'a');
    d.output_size = 1234;
    d.output_sha256 = std::string(64, 'b');
    // Three equal discs, the third of which gets a condition below. The message lists two
    // providers, so the conditional one is not counted.
    old.derived_discs = {d, d, d};
    old.derived_discs[2].conditions = {{"a", "2"}};
    catalog_add(manager, old);
    manager.selections["old"].enabled = true;
    const ModPlan two = resolve(manager);
    // Providers are counted by disc and not by package, which is why the same id appears twice.
    EXPECT_EQ(two.errors, (std::vector<std::string>{"more than one derived-disc provider is active: old, old"}));
    // This failure is given as an error alone and has no entry among the conflicts.
    EXPECT_TRUE(two.conflicts.empty());

    // Taking two from the end removes the conditional disc and one duplicate, leaving a single
    // unconditional provider.
    manager.catalog["old"]["1.0.0"].derived_discs.pop_back();
    manager.catalog["old"]["1.0.0"].derived_discs.pop_back();
    const ModPlan one = resolve(manager);
    ASSERT_TRUE(one.active) << errors_of(one);
    ASSERT_EQ(one.derived_discs.size(), 1u);
    const PlanDerivedDisc& got = one.derived_discs[0];
    EXPECT_EQ(got.kind, "vcdiff");
    // The test creates no such file and the plan is still active: the patch path is passed on
    // without being opened.
    EXPECT_EQ(got.patch, fs::path("/pkg/a.vcdiff"));
    EXPECT_EQ(got.output_size, 1234u);
    EXPECT_EQ(got.package_id, "old");
    EXPECT_NE(mod_plan_fingerprint_text(one, k_disc)
                  .find("derived_disc:vcdiff:" + d.patch_sha256 + ":1234:" + d.output_sha256 + ":old\n"),
              std::string::npos);
}
