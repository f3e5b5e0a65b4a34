// Binding resources and their effective paths, on real files in a
// temporary folder: kinds, shared sources, defaults that must stay inside
// the package folder, and paths state.toml could not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mods/manifest/mod_package_manager.h"
#include "mods/resolve/mod_resources.h"
#include "tests/mods/resolve/resolve_fixture.h"
#include "tests/support/test_paths.h"

using namespace resolve_test;
namespace fs = std::filesystem;

namespace {
// Writes a one-byte file. The parent folders come first because an output stream does not create
// them, so a test can name a nested path in one call.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "x";
}

// Gives each test its own manager and a folder with one real file and one real directory, since
// binding looks at what the path is on disk.
class ResourcePaths : public testing::Test {
  protected:
    // Catalogues "pkg" with two file-like resources, a folder and one that names the shared source
    // "donor". Its package folder is only named here. A test that needs default files must create
    // them itself.
    void SetUp() override {
        dir_ = test_temp_dir("resources");
        touch(dir_ / "files" / "disc.bin");
        fs::create_directories(dir_ / "files" / "pack");
        ModPackage p = feature_package();
        p.directory = dir_ / "pkg";
        p.resources = {resource("hud", "disc", "psx-disc"), resource("hud", "pack", "folder"),
                       resource("hud", "rom", "n64-rom"), resource("hud", "shared", "file", "", "donor")};
        add(p);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The catalogue keeps its own copy, so a test that changes its package afterwards changes only
    // the local one.
    void add(const ModPackage& p) { catalog_add(manager_, p); }
    // Folds the result and the error text into one string, so a table row can hold either "ok" or
    // the exact refusal.
    std::string bind(const char* id, const char* feature, const char* r, const fs::path& path) {
        std::string error;
        return manager_.set_feature_resource(id, feature, r, path, &error) ? "ok" : error;
    }

    fs::path dir_;
    ModPackageManager manager_;
};
}  // namespace

TEST_F(ResourcePaths, BindingChecksTheResourceAndThePath) {
    const fs::path file = dir_ / "files" / "disc.bin", folder = dir_ / "files" / "pack";
    // The byte 0xFF never occurs in UTF-8. The file is really created, so the refusal must come
    // from its name and not from its absence.
    std::string bad_name = "bad";
    bad_name.push_back(char(0xFF));
    touch(dir_ / "files" / bad_name);
    struct Case {
        const char* id;
        const char* feature;
        const char* resource;
        fs::path path;
        std::string result;
    };
    // Only the first row binds, so every refusal after it runs against a selection that already
    // holds a path. The last three rows break one part of the identity each: the resource, the
    // feature, then the package.
    const Case cases[] = {
        {"pkg", "hud", "disc", file, "ok"},
        {"pkg", "hud", "disc", folder, "selected resource path is not a file"},
        {"pkg", "hud", "rom", folder, "selected resource path is not a file"},
        {"pkg", "hud", "pack", file, "selected resource path is not a directory"},
        {"pkg", "hud", "pack", dir_ / "files" / "gone", "selected resource path is not a directory"},
        {"pkg", "hud", "disc", dir_ / "files" / "gone", "selected resource path is not a file"},
        {"pkg", "hud", "disc", "", "resource path is empty"},
        {"pkg", "hud", "disc", dir_ / "files" / bad_name, "resource path is not valid UTF-8"},
        {"pkg", "hud", "nothing", file, "unknown feature resource"},
        {"pkg", "speed", "disc", file, "unknown feature resource"},
        {"nobody", "hud", "disc", file, "unknown feature resource"},
    };
    for (const Case& c : cases) {
        // A refused binding must leave no trace. The unknown package "nobody", for instance, may
        // not gain an empty entry on the way to its error.
        const auto before = manager_.selections;
        EXPECT_EQ(bind(c.id, c.feature, c.resource, c.path), c.result) << c.path;
        if (c.result != "ok") {
            EXPECT_EQ(manager_.selections, before) << c.path;
        }
    }
    // The one accepted binding, in a new entry whose feature keeps no choice.
    EXPECT_EQ(manager_.selections.at("pkg").features.at("hud"), choice(false, false, {}, {{"disc", file.string()}}));
    // "disc" names no shared source, so its path belongs to the package's selection and the shared
    // map stays empty.
    EXPECT_TRUE(manager_.sources.empty());
    // The error pointer is optional: a caller that needs only the result may pass null.
    EXPECT_TRUE(manager_.set_feature_resource("pkg", "hud", "pack", folder, nullptr));
    EXPECT_EQ(manager_.resource_path("pkg", "hud", "pack"), folder);

    // A chosen path is answered even after it is gone.
    fs::remove(file);
    EXPECT_EQ(manager_.resource_path("pkg", "hud", "disc"), file);
}

// Follows one source name through four packages, first with no shared binding and then with one.
// The packages call the resource "input" or "shared", so only the name "donor" links them.
TEST_F(ResourcePaths, SharedSources) {
    const fs::path file = dir_ / "files" / "disc.bin";
    touch(dir_ / "files" / "other.bin");
    // Three more packages naming the source; "aaa" has no selection entry.
    for (const char* id : {"aaa", "bbb", "ccc"}) {
        ModPackage p = feature_package();
        p.id = id;
        p.resources = {resource("hud", "input", "file", "", "donor")};
        add(p);
    }
    // The paths go straight into the selections because binding a shared resource would store them
    // under the source name instead. "bbb" and "ccc" hold different files, so the answer shows
    // which of them was taken.
    manager_.selections["bbb"].features["hud"].resources["input"] = (dir_ / "files" / "other.bin").string();
    manager_.selections["ccc"].features["hud"].resources["input"] = file.string();
    // "pkg" has an entry but no path in it, and it must still find the one that "bbb" holds.
    manager_.selections["pkg"] = ModSelection();
    // Unbound: the first path in id order among packages with an entry,
    // whether or not their feature is on.
    manager_.selections["bbb"].features["hud"].has_choice = true;
    EXPECT_EQ(manager_.resource_path("pkg", "hud", "shared"), dir_ / "files" / "other.bin");
    EXPECT_EQ(manager_.resource_path("aaa", "hud", "input"), dir_ / "files" / "other.bin");

    // Binding through one package writes the source map only. The old paths in "bbb" and "ccc"
    // stay where they are.
    const auto before = manager_.selections;
    EXPECT_EQ(bind("pkg", "hud", "shared", file), "ok");
    EXPECT_EQ(manager_.selections, before);
    EXPECT_EQ(manager_.sources.at("donor"), file);
    // "bbb" is the telling case: its own entry still says other.bin, yet the source binding wins
    // and it answers disc.bin like the rest.
    for (const auto& [id, r] : {std::pair{"aaa", "input"}, {"bbb", "input"}, {"ccc", "input"}, {"pkg", "shared"}})
        EXPECT_EQ(manager_.resource_path(id, "hud", r), file) << id;
}

// What binding accepts, state.toml keeps: a UTF-8 path outside ASCII
// comes back whole at the next start.
TEST_F(ResourcePaths, BoundPathSurvivesTheSelectionFile) {
    const fs::path file = dir_ / "files" / "p\u00e2t\u00e9.bin";
    touch(file);
    // The fixture's manager is built without a root, so the root is set before the save that needs
    // it.
    manager_.mods_root = (dir_ / "mods").string();
    fs::create_directories(dir_ / "mods");
    ASSERT_EQ(bind("pkg", "hud", "disc", file), "ok");
    std::string error;
    ASSERT_TRUE(manager_.save_state(&error)) << error;
    // The second manager shares nothing with the first but the mods folder, so the path it holds
    // can only have come from the file.
    ModPackageManager again((dir_ / "mods").string());
    ASSERT_TRUE(again.load_state(&error)) << error;
    EXPECT_EQ(again.selections.at("pkg").features.at("hud").resources.at("disc"), file.string());
}

// Checks which defaults give a path. An empty path is the answer for a default that is refused,
// missing, of the wrong kind or not declared.
TEST_F(ResourcePaths, DefaultsStayInsideThePackageFolder) {
    const fs::path pkg = dir_ / "pkg";
    touch(pkg / "art" / "frame.png");
    fs::create_directories(pkg / "packs" / "hd");
    touch(dir_ / "outside" / "frame.png");
    // The link's target holds a real frame.png, so "escape/frame.png" exists and is a file. Only
    // its real place outside the package folder can refuse it.
    fs::create_directory_symlink(dir_ / "outside", pkg / "escape");
    fs::create_directory_symlink(pkg / "art", pkg / "alias");
    ModPackage p = feature_package();
    p.id = "def";
    p.directory = pkg;
    p.resources = {resource("hud", "art", "file", "art/frame.png"),   resource("hud", "out", "file", "escape/frame.png"),
                   resource("hud", "alias", "file", "alias/frame.png"), resource("hud", "kind", "folder", "art/frame.png"),
                   resource("hud", "hd", "directory", "packs/hd"),      resource("hud", "gone", "file", "art/gone.png"),
                   resource("hud", "none", "file")};
    add(p);
    struct Case {
        const char* resource;
        fs::path want;
    };
    const Case cases[] = {
        {"art", pkg / "art/frame.png"},
        {"out", ""},  // the link leads outside
        {"alias", pkg / "alias/frame.png"},  // a link that stays inside: the joined path, not the real one
        {"kind", ""},
        {"hd", pkg / "packs/hd"},
        {"gone", ""},
        {"none", ""},
        {"unknown", ""},
    };
    // The manager has no selection for "def", so asking it and asking the free function with an
    // empty selection must agree on every row.
    for (const Case& c : cases) {
        EXPECT_EQ(manager_.resource_path("def", "hud", c.resource), c.want) << c.resource;
        EXPECT_EQ(mod_selected_resource_path(p, ModSelection(), "hud", c.resource), c.want) << c.resource;
    }
    const ModResource& art = p.resources[0];
    EXPECT_EQ(mod_resolve_resource_path(p, ModSelection(), art, "art"), pkg / "art/frame.png");
    // A chosen path wins over the default; an empty chosen text does not.
    ModSelection chosen;
    // The chosen path lies outside the package folder and is still answered as it stands, because
    // the containment rule applies to defaults alone. The empty text for "hd" counts as no choice
    // and falls back to packs/hd.
    chosen.features["hud"].resources = {{"art", "/elsewhere.png"}, {"hd", ""}};
    EXPECT_EQ(mod_selected_resource_path(p, chosen, "hud", "art"), fs::path("/elsewhere.png"));
    EXPECT_EQ(mod_selected_resource_path(p, chosen, "hud", "hd"), pkg / "packs/hd");
    // Without a package folder there is no default.
    p.directory.clear();
    EXPECT_EQ(mod_selected_resource_path(p, ModSelection(), "hud", "art"), fs::path());
}

// Sets up everything that would otherwise yield a path: the package is on, a path is chosen and
// the default file exists. The package-level feature must still answer with an empty path.
TEST_F(ResourcePaths, LegacyPackageLevelFeatureHasNoResources) {
    ModPackage p = legacy_package();
    p.directory = dir_ / "old";
    touch(p.directory / "art.png");
    p.resources = {resource("legacy", "art", "file", "art.png")};
    add(p);
    ModSelection on;
    on.enabled = true;
    on.features["legacy"].resources["art"] = "/x.png";
    manager_.selections["old"] = on;
    EXPECT_EQ(manager_.resource_path("old", "legacy", "art"), fs::path());
    EXPECT_EQ(mod_selected_resource_path(p, on, "legacy", "art"), fs::path());
    // The refusal has the same text as for an undeclared resource, although the package lists
    // "art" and the file is there.
    EXPECT_EQ(bind("old", "legacy", "art", p.directory / "art.png"), "unknown feature resource");
}
