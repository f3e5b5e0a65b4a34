// The move of package versions left in the older "packages" folder into the
// "installed" root. Links are never followed, moved or removed through:
// "packages" may only hand over what really lies inside the mods folder. A
// version that cannot be renamed is copied to a temporary sibling that
// becomes the target only when whole, so a failed copy never passes for a
// migrated version (which would cost the only whole copy on the next run).
#include <string>
#include <vector>

#include "mods/manifest/mod_package_manager.h"
#include "mods/store/store_internal.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {
void rename_folder(const fs::path& from, const fs::path& to, std::error_code& ec) { fs::rename(from, to, ec); }

// Exists in any form; a status that cannot be read counts as absent.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !ec;
}

struct LegacyEntry {
    fs::path path;
    std::string name;
};

// The sub-folders of `folder` that are real folders, not links. Each link
// leaves a diagnostic line and `links` set. False when the listing fails.
bool list_folders(const fs::path& folder, std::vector<LegacyEntry>& out, std::vector<std::string>& diagnostics,
                  bool& links) {
    std::error_code ec;
    const fs::directory_iterator end;
    for (fs::directory_iterator it(folder, ec); !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        const fs::file_status status = it->symlink_status(kind);
        if (fs::is_symlink(status)) {
            diagnostics.push_back(it->path().string() + ": a link is not migrated; left in place");
            links = true;
        } else if (!kind && fs::is_directory(status)) {
            out.push_back({it->path(), it->path().filename().string()});
        }
    }
    return !ec;
}

// Moves one version folder into `target`; false when it stays where it is.
bool move_version(const fs::path& from, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return false;
    g_mod_store_rename(from, target, ec);
    if (!ec) return true;
    // A rename that cannot be done (another file system): copy, links
    // inside kept as links, to a sibling that only a whole copy leaves.
    fs::path partial = target;
    partial += ".tmp";
    fs::remove_all(partial, ec);
    ec.clear();
    fs::copy(from, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::rename(partial, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        return false;
    }
    fs::remove_all(from, ec);
    return true;
}
}  // namespace

ModStoreRename g_mod_store_rename = rename_folder;

void ModPackageManager::migrate_legacy_catalog() {
    const fs::path legacy = fs::path(mods_root) / "packages";
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(legacy, ec);
    if (ec || !fs::exists(status)) return;
    if (fs::is_symlink(status)) {
        diagnostics.push_back(legacy.string() + ": a link is not migrated; left in place");
        return;
    }
    const fs::path bundled = mod_bundled_root(*this), installed = mod_installed_root(*this);
    unsigned failures = 0;
    bool links = false;
    std::vector<LegacyEntry> ids;
    bool listed = list_folders(legacy, ids, diagnostics, links);
    for (size_t i = 0; listed && i < ids.size(); ++i) {
        std::vector<LegacyEntry> versions;
        listed = list_folders(ids[i].path, versions, diagnostics, links);
        for (size_t v = 0; listed && v < versions.size(); ++v) {
            const fs::path relative = fs::path(ids[i].name) / versions[v].name;
            if (present(bundled / relative) || present(installed / relative)) {
                fs::remove_all(versions[v].path, ec);  // already in the store; errors ignored
            } else if (!move_version(versions[v].path, installed / relative)) {
                ++failures;
            }
        }
    }
    if (failures || !listed) {
        diagnostics.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                              " package version(s) to " + installed.string() + "; the old catalog was left in place");
    } else if (!links) {
        // What is left (loose files, emptied id folders) goes too; a link
        // keeps the folder, so nothing it points at is lost.
        fs::remove_all(legacy, ec);
    }
}

}  // namespace CorvaneV4
