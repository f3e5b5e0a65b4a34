// The media preparation pass: no preparer is installed, so a package that
// targets the running game, names one and has an enabled feature (under
// the checked selection) stops the launch; nothing else does.
#include <gtest/gtest.h>

#include "mods/manifest/mod_package_manager.h"
#include "tests/mods/resolve/resolve_fixture.h"

using namespace resolve_test;

namespace {
// Checks when media preparation refuses to go on. The builder makes a package with feature f off
// and feature g as the caller asks, and pass runs prepare_media on a manager and reduces the
// outcome to "ok" or the error text, which a table can compare. Apart from one direct call with a
// null error pointer, both tests go through pass, so its check that the stored selections stay as
// they were covers each of them.
ModPackage preparing(const char* id, const char* name, const char* game, bool on_by_default,
                     const char* prepare = "psx.imports") {
    ModPackage p;
    p.id = id;
    p.version = "1.0.0";
    p.name = name;
    p.prepare = prepare;
    ModTarget t;
    t.game_id = game;
    p.targets = {t};
    p.features = {feature("f", "F", false), feature("g", "G", on_by_default)};
    return p;
}

std::string pass(const ModPackageManager& m) {
    const ModSelections before = m.selections;
    std::string error = "untouched";
    const bool ok = m.prepare_media("CRVN-00001", "disc.bin", "imports", &error, false);
    EXPECT_EQ(m.selections, before);
    // The error text must be written exactly when the call fails, so success and an unchanged text
    // have to occur together.
    EXPECT_EQ(ok, error == "untouched") << error;
    return ok ? "ok" : error;
}
}  // namespace

TEST(MediaPass, RefusesOnlyWhatNeedsAPreparer) {
    struct Case {
        const char* what;
        std::vector<ModPackage> packages;
        std::string result;
    };
    // In the last row "zz" is added before "mm", yet "First" is reported: packages are visited by
    // id and not in the order they were added.
    const Case cases[] = {
        {"empty catalogue", {}, "ok"},
        {"no preparer", {preparing("a", "A", "CRVN-00001", true, "")}, "ok"},
        {"another game only", {preparing("a", "A", "CRVN-00002", true)}, "ok"},
        {"every game", {preparing("a", "A", "*", true)}, "A: media preparer is not installed"},
        {"no entry, on by default", {preparing("a", "Pack A", "CRVN-00001", true)}, "Pack A: media preparer is not installed"},
        {"all features off", {preparing("a", "A", "CRVN-00001", false)}, "ok"},
        {"first by id", {preparing("zz", "Last", "CRVN-00001", true), preparing("mm", "First", "*", true)},
         "First: media preparer is not installed"},
    };
    for (const Case& c : cases) {
        ModPackageManager m;
        for (const ModPackage& p : c.packages) catalog_add(m, p);
        EXPECT_EQ(pass(m), c.result) << c.what;
    }
}

// Both features of "prep" are off, so nothing in the stored selection asks for a preparer. The g
// feature of "user" is on and needs f of "prep", and that requirement switches f on in the checked
// selection. It does so although "user" targets another game.
TEST(MediaPass, CountsFeaturesOnlyImplicitlyActivated) {
    ModPackageManager m;
    catalog_add(m, preparing("prep", "Preparing", "CRVN-00001", false));
    ModPackage needer = preparing("user", "User", "CRVN-00002", true, "");
    ModRequirement r;
    r.feature = "g";
    r.package = "prep";
    r.requires_feature = "f";
    needer.requirements = {r};
    catalog_add(m, needer);
    EXPECT_EQ(pass(m), "Preparing: media preparer is not installed");

    // A selection that names a version no longer installed is passed over.
    m.selections["prep"].version = "9.0.0";
    // The named version is missing, so the requirement cannot switch anything on and there is no
    // package to prepare.
    EXPECT_EQ(pass(m), "ok");
    // On success the error pointer may be null.
    EXPECT_TRUE(m.prepare_media("CRVN-00001", "", "", nullptr, true));
}
