// The manifest audit in the process: which files it reads, what it counts
// and how it reports folders and manifests it cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "mods/plugins/plugin_audit.h"
#include "mods/plugins/plugin_registry.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {
// Runs the manifest audit over folder trees built in a temporary directory. The helpers produce a
// small manifest that names one plug-in and write it to disk; the tests then pass root folders to
// manifest_audit_plugins and check the manifest count, the declared and undeclared ids and the
// errors. Undeclared ids are compared with mod_plugin_list_ids from the same process, so the tests
// do not depend on a fixed list of registered plug-ins.
std::string package_with_plugin(const std::string& id, const std::string& plugin) {
    return "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"N\"\n[[target]]\ngame_id = \"CRVN-00001\"\n"
           "[[feature]]\nid = \"f\"\nname = \"F\"\n[[plugin]]\nfeature = \"f\"\nid = \"" + plugin + "\"\n";
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the audit reads it.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
}  // namespace

TEST(ManifestAudit, ReadsOnlyManifestTomlAtAnyDepth) {
    const fs::path dir = test_temp_dir("audit");
    write(dir / "a" / "b" / "c" / "d" / "manifest.toml", package_with_plugin("deep", "psx.bezel"));
    write(dir / "x" / "Manifest.toml", package_with_plugin("upper", "psx.pgxp"));
    write(dir / "y" / "manifest.toml.bak", package_with_plugin("bak", "psx.cd-speed"));
    write(dir / "z" / "manifest.toml", package_with_plugin("nobody", "test.audit.unregistered"));
    fs::create_directories(dir / "w" / "manifest.toml");  // a folder of that name is no manifest

    const ManifestAuditResult r = manifest_audit_plugins({dir.string()});
    // Only the files under a/b/c/d and z count. The name with a capital M, the .bak file and the
    // folder do not.
    EXPECT_EQ(r.manifests, 2u);
    EXPECT_TRUE(r.errors.empty());
    // An id is listed as declared even when no plug-in is registered under it.
    EXPECT_EQ(r.declared, (std::vector<std::string>{"psx.bezel", "test.audit.unregistered"}));
    std::vector<std::string> wanted;
    for (const std::string& id : mod_plugin_list_ids())
        if (id != "psx.bezel") wanted.push_back(id);
    EXPECT_EQ(r.undeclared, wanted);
    // Shows that psx.pgxp is registered at all, so the manifest with the capital M would have
    // removed it from this list had it been read.
    EXPECT_NE(std::find(r.undeclared.begin(), r.undeclared.end(), "psx.pgxp"), r.undeclared.end());
    fs::remove_all(dir);
}

TEST(ManifestAudit, ReportsFoldersAndManifestsItCannotUse) {
    const fs::path dir = test_temp_dir("audit-errors");
    write(dir / "pkgs" / "bad" / "manifest.toml", "id = \n");
    write(dir / "file", "not a folder");
    const std::string missing = (dir / "missing").string(), file = (dir / "file").string();
    const std::string bad = (dir / "pkgs" / "bad" / "manifest.toml").string();

    // The errors come in the order of the roots, and a root that cannot be used does not stop the
    // ones after it.
    const ManifestAuditResult r = manifest_audit_plugins({missing, (dir / "pkgs").string(), file});
    EXPECT_EQ(r.manifests, 0u);
    ASSERT_EQ(r.errors.size(), 3u);
    EXPECT_EQ(r.errors[0], missing + ": not a directory");
    // The path is expected twice before the reason. Only this prefix is compared, which leaves the
    // wording of the parse error open.
    EXPECT_TRUE(r.errors[1].starts_with(bad + ": " + bad + ": ")) << r.errors[1];
    EXPECT_EQ(r.errors[2], file + ": not a directory");
    EXPECT_EQ(r.undeclared, mod_plugin_list_ids());

    // With no roots nothing is read and nothing fails, so every listed plug-in counts as
    // undeclared.
    const ManifestAuditResult none = manifest_audit_plugins({});
    EXPECT_EQ(none.manifests, 0u);
    EXPECT_TRUE(none.declared.empty() && none.errors.empty());
    EXPECT_EQ(none.undeclared, mod_plugin_list_ids());
    fs::remove_all(dir);
}
