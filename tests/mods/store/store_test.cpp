// The package store: the refresh of both roots into the catalogue, the
// lookup of a version, and the move of the older "packages" folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "mods/store/store_internal.h"
#include "tests/mods/store/store_fixture.h"

using namespace CorvaneV4;
using namespace store_test;

namespace {

// The answer of one refresh and its error text, kept together so that a test can assert the answer
// and print the reason in the same statement.
struct Refresh {
    bool ok = false;
    std::string error;
};

// Each call starts from an empty error, so text from an earlier refresh cannot be taken for this
// one's. The diagnostics are not copied: they stay in the manager, where the tests read them.
Refresh refresh(ModPackageManager& m) {
    Refresh r;
    r.ok = m.refresh(&r.error);
    return r;
}

// A rename that fails as one across file systems does, for as long as the
// test runs.
struct RenameFails {
    // Initialised before the constructor body runs, so it holds the hook as it was before the
    // replacement.
    ModStoreRename saved = g_mod_store_rename;
    RenameFails() {
        // Nothing on disk is touched; the call just reports EXDEV, the error rename gives when
        // source and target lie on different file systems. That sends the store down its copying
        // path without a second file system.
        g_mod_store_rename = [](const fs::path&, const fs::path&, std::error_code& ec) {
            ec = std::error_code(EXDEV, std::generic_category());
        };
    }
    // Runs on an early return from a failed ASSERT too, so later tests in the same program get the
    // previous rename back.
    ~RenameFails() { g_mod_store_rename = saved; }
};

// The exact diagnostic for a migration that did not finish. The wording keeps "version(s)"
// whatever the count, so 0, 1 and 2 differ in the number alone.
std::string migrate_line(const fs::path& mods, int failures) {
    return (mods / "packages").string() + ": could not migrate " + std::to_string(failures) +
           " package version(s) to " + (mods / "installed").string() + "; the old catalog was left in place";
}

// Follows the manifest's full path in the diagnostic, with no separator added between them.
const std::string k_mismatch = ": package path does not match manifest id/version";

// A trailing slash must not double the separator, and an empty root must give the relative
// "bundled", not "/bundled".
TEST(StoreRoots, AreTheModsFolderJoinedWithTheirNames) {
    const struct {
        std::string root, bundled, installed;
    } cases[] = {
        {"mods", "mods/bundled", "mods/installed"},
        {"mods/", "mods/bundled", "mods/installed"},
        {"/opt/game/mods", "/opt/game/mods/bundled", "/opt/game/mods/installed"},
        {"", "bundled", "installed"},
    };
    for (const auto& c : cases) {
        const ModPackageManager m(c.root);
        EXPECT_EQ(mod_bundled_root(m).string(), c.bundled) << c.root;
        EXPECT_EQ(mod_installed_root(m).string(), c.installed) << c.root;
        // A relative mods folder stays relative: the roots are joined as given and not resolved
        // against the working directory.
        EXPECT_TRUE(mod_installed_root(m).is_relative() == fs::path(c.root).is_relative()) << c.root;
    }
}

// A missing mods folder counts as success with nothing in it. The diagnostic pushed beforehand
// shows that a refresh clears old lines even when it finds nothing, and the last check that
// looking does not create the folder.
TEST(StoreRefresh, NoModsFolderIsAnEmptyStore) {
    ModPackageManager m(fresh_mods("none").string());
    m.diagnostics.push_back("from an earlier refresh");
    const Refresh r = refresh(m);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(m.catalog.empty());
    EXPECT_TRUE(m.diagnostics.empty());
    EXPECT_FALSE(fs::exists(m.mods_root));
}

// The two folder levels under a root must agree with the manifest's id and version. Entries that
// hold no manifest are passed over in silence, while a manifest that disagrees or cannot be read
// costs one diagnostic and does not fail the refresh.
TEST(StoreRefresh, AdmitsManifestsInTheirOwnFoldersAndReportsTheRest) {
    const fs::path mods = fresh_mods("scan");
    put_version(mods / "bundled", "alpha", "1.0.0", "bundled");
    put_version(mods / "bundled", "beta", "2.0.0", "bundled");
    put_version(mods / "installed", "alpha", "1.0.0", "installed");
    fs::create_directories(mods / "installed" / "empty" / "1.0.0");  // no manifest: skipped silently
    write_file(mods / "installed" / "loose.txt", "not a package");
    write_file(mods / "installed" / "gamma" / "notes.txt", "not a version");
    // Declares another id, another version, and a broken manifest.
    write_file(mods / "installed" / "delta" / "1.0.0" / "manifest.toml", manifest_text("other", "1.0.0"));
    // The folder says "1.0" and the manifest "1.0.0"; the two are matched as written, so a
    // shortened version is a mismatch.
    write_file(mods / "installed" / "eps" / "1.0" / "manifest.toml", manifest_text("eps", "1.0.0"));
    // The text ends after the id, so the read itself fails before there is a version to compare
    // with the folder.
    write_file(mods / "installed" / "zeta" / "1.0.0" / "manifest.toml", "format_version = 1\nid = \"zeta\"\n");

    ModPackageManager m(mods.string());
    const Refresh r = refresh(m);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(m.catalog.size(), 2u);
    // Both copies of alpha have the same id and version, so they share one entry instead of making
    // two.
    ASSERT_EQ(m.catalog["alpha"].size(), 1u);
    EXPECT_EQ(m.catalog["alpha"]["1.0.0"].description, "installed");  // installed wins over bundled
    EXPECT_EQ(m.catalog["beta"]["2.0.0"].description, "bundled");
    // The directory must come from the same copy as the description, or files would be loaded from
    // the bundled folder under the installed manifest.
    EXPECT_EQ(m.catalog["alpha"]["1.0.0"].directory, mods / "installed" / "alpha" / "1.0.0");

    // Directory listing order is unspecified, so the lines are sorted before they are compared by
    // position. The paths share a prefix up to the id, which puts delta before eps before zeta.
    std::vector<std::string> lines = m.diagnostics;
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 3u);
    const fs::path delta = mods / "installed" / "delta" / "1.0.0" / "manifest.toml";
    const fs::path eps = mods / "installed" / "eps" / "1.0" / "manifest.toml";
    const fs::path zeta = mods / "installed" / "zeta" / "1.0.0" / "manifest.toml";
    EXPECT_EQ(lines[0], delta.string() + k_mismatch);
    EXPECT_EQ(lines[1], eps.string() + k_mismatch);
    // The read's own error names the path again.
    EXPECT_TRUE(lines[2].starts_with(zeta.string() + ": " + zeta.string() + ": ")) << lines[2];

    // A second refresh starts over.
    fs::remove_all(mods / "installed");
    // With the installed copy gone the bundled alpha shows again, so the catalogue is rebuilt and
    // not added to.
    ASSERT_TRUE(refresh(m).ok);
    EXPECT_TRUE(m.diagnostics.empty());
    EXPECT_EQ(m.catalog["alpha"]["1.0.0"].description, "bundled");
}

// A regular file named "bundled" exists but cannot be listed, which is an error, unlike a root
// that is missing. The error goes to the caller's text and the scan stops there, so the good
// package under "installed" stays out of the catalogue.
TEST(StoreRefresh, UnlistableRootEndsTheRefresh) {
    const fs::path mods = fresh_mods("unlistable");
    write_file(mods / "bundled", "a regular file");
    put_version(mods / "installed", "alpha", "1.0.0");
    ModPackageManager m(mods.string());
    const Refresh r = refresh(m);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("cannot scan packages: ")) << r.error;
    // Some reason must follow the prefix; its wording comes from the system and is not pinned.
    EXPECT_GT(r.error.size(), std::string("cannot scan packages: ").size());
    EXPECT_TRUE(m.catalog.empty());  // "installed" was not scanned

    // Without an error text the answer alone.
    EXPECT_FALSE(m.refresh(nullptr));
}

// The scan follows directory links, so a package kept elsewhere can be linked into a root. The
// migration treats links the other way and leaves them alone.
TEST(StoreRefresh, LinksInsideAStoreRootAreFollowed) {
    const fs::path mods = fresh_mods("scanlinks");
    const fs::path elsewhere = mods.parent_path() / "elsewhere";
    put_version(elsewhere, "alpha", "1.0.0", "linked");
    fs::create_directories(mods / "installed");
    // The link stands at the id level and carries the id's name, so the path seen through it still
    // matches the manifest.
    fs::create_directory_symlink(elsewhere / "alpha", mods / "installed" / "alpha");
    ModPackageManager m(mods.string());
    ASSERT_TRUE(refresh(m).ok);
    EXPECT_EQ(m.catalog["alpha"]["1.0.0"].description, "linked");
}

// Versions rank by number and not as text: 1.10.0 beats 1.9.0, although "1.9.0" sorts later as a
// string, and 1.10.0-rc.1 ranks below its release. An empty version asks for the highest; any
// other must match a key exactly, so "1.9" does not find 1.9.0.
TEST(StoreLookup, FindPackageByVersionOrTheHighest) {
    const fs::path mods = fresh_mods("lookup");
    for (const char* v : {"1.9.0", "1.10.0", "1.2.0", "1.10.0-rc.1"}) put_version(mods / "installed", "alpha", v);
    // "01.0.0" and "1.0.0" are different keys of equal rank, which makes the tie for the last
    // case.
    put_version(mods / "installed", "beta", "01.0.0");
    put_version(mods / "installed", "beta", "1.0.0");
    ModPackageManager m(mods.string());
    ASSERT_TRUE(refresh(m).ok);
    const struct {
        const char* id;
        const char* version;
        const char* found;  // null: none
    } cases[] = {
        {"alpha", "", "1.10.0"},     {"alpha", "1.9.0", "1.9.0"}, {"alpha", "1.9", nullptr},
        {"alpha", "1.10.0-rc.1", "1.10.0-rc.1"}, {"gamma", "", nullptr},  {"gamma", "1.0.0", nullptr},
        // Versions that rank equal: the first in key order.
        {"beta", "", "01.0.0"},
    };
    for (const auto& c : cases) {
        const ModPackage* p = m.find_package(c.id, c.version);
        if (!c.found) {
            EXPECT_EQ(p, nullptr) << c.id << " " << c.version;
        } else {
            // An ASSERT, because the next line reads through the pointer.
            ASSERT_NE(p, nullptr) << c.id << " " << c.version;
            EXPECT_EQ(p->version, c.found) << c.id << " " << c.version;
        }
    }
}

// Reset takes the new root and drops the catalogue, selections and sources, but leaves the
// diagnostics; clearing those is part of a refresh.
TEST(StoreReset, EmptiesAllButTheDiagnostics) {
    ModPackageManager m("old");
    m.diagnostics = {"kept"};
    m.catalog["a"]["1.0.0"] = ModPackage();
    m.selections["a"] = ModSelection();
    m.sources["s"] = "x";
    m.reset("new");
    EXPECT_EQ(m.mods_root, "new");
    EXPECT_TRUE(m.catalog.empty() && m.selections.empty() && m.sources.empty());
    EXPECT_EQ(m.diagnostics, std::vector<std::string>{"kept"});
}

// A version moves with its whole folder, nested data included. The loose file and the empty id
// folder hold no version, so they go with the old folder and leave no diagnostic.
TEST(StoreMigration, MovesEveryVersionAndRemovesTheOldFolder) {
    const fs::path mods = fresh_mods("moveall");
    const fs::path legacy = mods / "packages";
    put_version(legacy, "alpha", "1.0.0", "moved");
    write_file(legacy / "alpha" / "1.0.0" / "data" / "file.bin", "payload");
    put_version(legacy, "beta", "2.0.0", "moved");
    write_file(legacy / "readme.txt", "loose file");
    fs::create_directories(legacy / "empty-id");
    ModPackageManager m(mods.string());
    const Refresh r = refresh(m);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(m.diagnostics.empty());
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(read_file(mods / "installed" / "alpha" / "1.0.0" / "data" / "file.bin"), "payload");
    EXPECT_EQ(m.catalog["alpha"]["1.0.0"].description, "moved");
    EXPECT_EQ(m.catalog["beta"]["2.0.0"].description, "moved");
}

// A version found under either root counts as present: alpha is installed and beta is merely
// bundled, and both old copies are dropped without a diagnostic.
TEST(StoreMigration, AVersionAlreadyInTheStoreIsDroppedNotMerged) {
    const fs::path mods = fresh_mods("already");
    put_version(mods / "packages", "alpha", "1.0.0", "legacy");
    write_file(mods / "packages" / "alpha" / "1.0.0" / "extra.txt", "legacy only");
    put_version(mods / "installed", "alpha", "1.0.0", "installed");
    put_version(mods / "packages", "beta", "1.0.0", "legacy");
    put_version(mods / "bundled", "beta", "1.0.0", "bundled");
    ModPackageManager m(mods.string());
    ASSERT_TRUE(refresh(m).ok);
    EXPECT_TRUE(m.diagnostics.empty());
    EXPECT_FALSE(fs::exists(mods / "packages"));
    // A file that existed just in the old copy must not turn up in the installed one, or the
    // folder would mix two packages.
    EXPECT_FALSE(fs::exists(mods / "installed" / "alpha" / "1.0.0" / "extra.txt"));
    // The bundled beta is enough, so no installed copy is made that would then win over it.
    EXPECT_FALSE(fs::exists(mods / "installed" / "beta"));
    EXPECT_EQ(m.catalog["alpha"]["1.0.0"].description, "installed");
    EXPECT_EQ(m.catalog["beta"]["1.0.0"].description, "bundled");
}

// One summary line carries the count, here 2, and the old versions stay where they were so that a
// later refresh can try again.
TEST(StoreMigration, FailuresAreCountedInOneLineAndTheOldFolderStays) {
    const fs::path mods = fresh_mods("twofail");
    put_version(mods / "packages", "alpha", "1.0.0");
    put_version(mods / "packages", "beta", "1.0.0");
    write_file(mods / "installed", "a file where the root should be");  // nothing can be made inside it
    ModPackageManager m(mods.string());
    const Refresh r = refresh(m);
    EXPECT_FALSE(r.ok);  // and the root cannot be listed either
    ASSERT_EQ(m.diagnostics.size(), 1u);
    EXPECT_EQ(m.diagnostics[0], migrate_line(mods, 2));
    EXPECT_TRUE(fs::exists(mods / "packages" / "alpha" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(fs::exists(mods / "packages" / "beta" / "1.0.0" / "manifest.toml"));

    // Once the way is clear the next refresh moves them.
    fs::remove(mods / "installed");
    ASSERT_TRUE(refresh(m).ok);
    EXPECT_TRUE(m.diagnostics.empty());
    EXPECT_EQ(m.catalog.size(), 2u);
    EXPECT_FALSE(fs::exists(mods / "packages"));
}

// No version was reached, so the count is 0. The refresh still succeeds, because the old folder is
// not one of the scanned roots and the missing roots are merely empty.
TEST(StoreMigration, AnUnlistableOldFolderIsReportedWithNoCount) {
    const fs::path mods = fresh_mods("oldfile");
    write_file(mods / "packages", "a regular file");
    ModPackageManager m(mods.string());
    ASSERT_TRUE(refresh(m).ok);
    EXPECT_EQ(m.diagnostics, std::vector<std::string>{migrate_line(mods, 0)});
    EXPECT_EQ(read_file(mods / "packages"), "a regular file");
}

// Links are tried at three levels: an id folder, a version folder and the old folder itself. Each
// gets its own line and none is counted as a failed migration.
TEST(StoreMigration, LinksAreNeitherFollowedNorRemoved) {
    const fs::path mods = fresh_mods("links");
    const fs::path outside = mods.parent_path() / "outside";
    put_version(outside / "ids", "alpha", "1.0.0", "outside");  // an id folder elsewhere
    put_version(outside / "versions", "beta", "2.0.0", "outside");  // a version folder elsewhere
    const fs::path legacy = mods / "packages";
    // A real version beside the links, to show that they do not hold up the rest.
    put_version(legacy, "gamma", "1.0.0", "inside");
    fs::create_directories(legacy / "beta");
    fs::create_directory_symlink(outside / "ids" / "alpha", legacy / "alpha");
    fs::create_directory_symlink(outside / "versions" / "beta" / "2.0.0", legacy / "beta" / "2.0.0");

    ModPackageManager m(mods.string());
    ASSERT_TRUE(refresh(m).ok);
    std::vector<std::string> lines = m.diagnostics;
    std::sort(lines.begin(), lines.end());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (legacy / "alpha").string() + ": a link is not migrated; left in place");
    EXPECT_EQ(lines[1], (legacy / "beta" / "2.0.0").string() + ": a link is not migrated; left in place");
    // The real version moved; the links and what they point at stay.
    EXPECT_EQ(m.catalog["gamma"]["1.0.0"].description, "inside");
    // The links remain under "packages", which the scan does not read, so neither package is in
    // the catalogue.
    EXPECT_EQ(m.catalog.count("alpha") + m.catalog.count("beta"), 0u);
    EXPECT_TRUE(fs::is_symlink(legacy / "alpha"));
    EXPECT_TRUE(fs::is_symlink(legacy / "beta" / "2.0.0"));
    EXPECT_EQ(read_file(outside / "ids" / "alpha" / "1.0.0" / "manifest.toml"), manifest_text("alpha", "1.0.0", "outside"));
    EXPECT_EQ(read_file(outside / "versions" / "beta" / "2.0.0" / "manifest.toml"),
              manifest_text("beta", "2.0.0", "outside"));

    // The old folder itself a link: nothing is done through it.
    fs::remove_all(legacy);
    fs::create_directory_symlink(outside / "ids", legacy);
    put_version(mods / "installed", "alpha", "1.0.0", "installed");  // would make the linked copy a leftover
    ASSERT_TRUE(refresh(m).ok);
    EXPECT_EQ(m.diagnostics, std::vector<std::string>{legacy.string() + ": a link is not migrated; left in place"});
    EXPECT_TRUE(fs::exists(outside / "ids" / "alpha" / "1.0.0" / "manifest.toml"));
    EXPECT_TRUE(fs::is_symlink(legacy));
}

// When the rename fails the version is copied and the old folder then removed, so the outcome
// matches a plain move.
TEST(StoreMigration, ARenameThatFailsIsDoneByACopy) {
    const fs::path mods = fresh_mods("copy");
    put_version(mods / "packages", "alpha", "1.0.0", "copied");
    write_file(mods / "packages" / "alpha" / "1.0.0" / "sub" / "data.bin", "payload");
    const RenameFails fails;
    ModPackageManager m(mods.string());
    ASSERT_TRUE(refresh(m).ok);
    EXPECT_TRUE(m.diagnostics.empty());
    EXPECT_FALSE(fs::exists(mods / "packages"));
    // No working folder may remain beside the finished version.
    EXPECT_FALSE(fs::exists(mods / "installed" / "alpha" / "1.0.0.tmp"));
    EXPECT_EQ(read_file(mods / "installed" / "alpha" / "1.0.0" / "sub" / "data.bin"), "payload");
    EXPECT_EQ(m.catalog["alpha"]["1.0.0"].description, "copied");
}

// The files around the pipe give the copy something to have done before it fails, in whatever
// order the folder is listed.
TEST(StoreMigration, ACopyFailingHalfWayKeepsTheOldCopyAndLeavesNoTarget) {
    const fs::path mods = fresh_mods("halfcopy");
    const fs::path version = mods / "packages" / "alpha" / "1.0.0";
    put_version(mods / "packages", "alpha", "1.0.0", "legacy");
    write_file(version / "a.bin", "first");
    write_file(version / "z" / "b.bin", "second");
    // A named pipe cannot be copied: the copy stops wherever it meets it.
    ASSERT_EQ(::mkfifo((version / "pipe").c_str(), 0600), 0) << errno;
    const RenameFails fails;
    ModPackageManager m(mods.string());
    // A partial target would do its harm on the second run: 1.0.0 would look already installed and
    // the intact old copy would be dropped as a leftover.
    for (int run = 0; run < 2; ++run) {  // the next refresh finds the same state
        ASSERT_TRUE(refresh(m).ok);
        EXPECT_EQ(m.diagnostics, std::vector<std::string>{migrate_line(mods, 1)});
        EXPECT_FALSE(fs::exists(mods / "installed" / "alpha" / "1.0.0"));
        EXPECT_FALSE(fs::exists(mods / "installed" / "alpha" / "1.0.0.tmp"));
        EXPECT_TRUE(m.catalog.empty());
        EXPECT_EQ(read_file(version / "a.bin"), "first");
        EXPECT_EQ(read_file(version / "z" / "b.bin"), "second");
        EXPECT_TRUE(fs::exists(version / "manifest.toml"));
    }
}

}  // namespace
