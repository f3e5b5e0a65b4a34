// The packages that declare the built-in features, as the build copies them
// beside the program: the store reads all six without a diagnostic, and
// each names the ids its plug-in reads.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/plugins/plugin_audit.h"
#include "mods/plugins/plugin_registry.h"

using namespace CorvaneV4;

TEST(BundledPackages, DeclareWhatTheBuiltinsRead) {
    ModPackageManager manager(CORVANE_BINARY_DIR "/mods");
    std::string error;
    // Fatal on failure, since everything after it looks at what the refresh loaded.
    ASSERT_TRUE(manager.refresh(&error)) << error;
    // The message is built only when the check fails, that is, when the list has an entry, so
    // front() is not called on an empty list.
    EXPECT_TRUE(manager.diagnostics.empty()) << manager.diagnostics.front();
    ASSERT_EQ(manager.catalog.size(), 6u);

    // The ids are compared as sets: order in the manifest does not matter, but an extra id fails
    // just as a missing one does.
    struct Want {
        const char* package;
        const char* feature;
        const char* plugin;
        std::set<std::string> options;
        std::set<std::string> resources;
    };
    const Want wants[] = {
        {"psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading", {"uncapped", "multiplier"}, {}},
        {"psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed", {"instant", "instant_budget", "multiplier"}, {}},
        {"psx.enhancement.pgxp", "pgxp", "psx.pgxp", {"cpu_mode", "culling"}, {}},
        {"psx.enhancement.bezel", "bezel", "psx.bezel", {}, {"artwork"}},
        {"psx.enhancement.8mb-ram", "8mb-ram", "psx.8mb-ram", {}, {}},
        {"psx.enhancement.hd-textures", "hd-textures", "psx.hd-textures", {"replacements", "dump"}, {"pack"}},
    };
    for (const Want& w : wants) {
        const ModPackage* p = manager.find_package(w.package, "");
        // The lookup gives null for a package it does not find, so the test must stop here before
        // p is used.
        ASSERT_NE(p, nullptr) << w.package;
        ASSERT_EQ(p->targets.size(), 1u) << w.package;
        EXPECT_EQ(p->targets[0].game_id, "CRVN-00001") << w.package;
        ASSERT_EQ(p->plugins.size(), 1u) << w.package;
        EXPECT_EQ(p->plugins[0].id, w.plugin);
        EXPECT_EQ(p->plugins[0].feature, w.feature);
        // The id in the manifest must also be registered in this test program, otherwise the
        // package would name a plug-in that nothing provides.
        EXPECT_TRUE(mod_plugin_is_available(w.plugin)) << w.plugin;
        const ModFeature* f = mod_find_feature(p->features, w.feature);
        ASSERT_NE(f, nullptr) << w.package;
        // A bundled feature stays off until it is chosen.
        EXPECT_FALSE(f->default_enabled) << w.package;
        std::set<std::string> options, resources;
        for (const ModOption& o : p->options) options.insert(o.id);
        for (const ModResource& r : p->resources) resources.insert(r.id);
        EXPECT_EQ(options, w.options) << w.package;
        EXPECT_EQ(resources, w.resources) << w.package;
    }
    // The texture pack is a folder; its replacements are on unless chosen off.
    EXPECT_EQ(manager.find_package("psx.enhancement.hd-textures", "")->resources[0].format, "folder");
    // Agrees with the built-in's own fallback, which passes 1 for replacements when the option
    // cannot be read. Change one and the other has to follow.
    EXPECT_EQ(mod_find_option(manager.find_package("psx.enhancement.hd-textures", "")->options, "hd-textures",
                              "replacements")->default_value,
              "true");

    // This audits the source folder, while the store above read the copies in the build folder, so
    // both must hold the six manifests.
    const ManifestAuditResult audit = manifest_audit_plugins({CORVANE_SOURCE_DIR "/mods/bundled"});
    EXPECT_EQ(audit.manifests, 6u);
    EXPECT_TRUE(audit.errors.empty());
    // Undeclared ids are tolerated unless they start with "psx.": adding a built-in under that
    // prefix without a bundled manifest fails here.
    for (const std::string& id : audit.undeclared) EXPECT_FALSE(id.starts_with("psx.")) << id;
}
