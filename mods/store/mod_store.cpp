// The catalogue of the package store: the two roots under the mods folder,
// their scan into `catalog` and the lookup of one version.
#include <system_error>

#include "mods/manifest/mod_package_manager.h"
#include "mods/manifest/mod_version.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {
bool scan_failed(std::string* error, const std::error_code& ec) {
    if (error) *error = "cannot scan packages: " + ec.message();
    return false;
}
}  // namespace

fs::path mod_bundled_root(const ModPackageManager& manager) { return fs::path(manager.mods_root) / "bundled"; }

fs::path mod_installed_root(const ModPackageManager& manager) { return fs::path(manager.mods_root) / "installed"; }

void ModPackageManager::reset(const std::string& mods_folder) {
    mods_root = mods_folder;
    catalog.clear();
    selections.clear();
    sources.clear();
}

bool ModPackageManager::refresh(std::string* error) {
    catalog.clear();
    diagnostics.clear();
    migrate_legacy_catalog();
    if (!scan_store(mod_bundled_root(*this), error)) return false;
    return scan_store(mod_installed_root(*this), error);
}

bool ModPackageManager::scan_store(const fs::path& root, std::string* error) {
    std::error_code ec;
    // An absent root (or one whose status cannot be read) is an empty store.
    if (!fs::exists(root, ec) || ec) return true;
    // Links are followed here: a store folder may point at a package kept
    // elsewhere. The scan only reads.
    const fs::directory_iterator end;
    for (fs::directory_iterator ids(root, ec); !ec && ids != end; ids.increment(ec)) {
        std::error_code kind;
        if (!ids->is_directory(kind)) continue;
        const std::string id_folder = ids->path().filename().string();
        std::error_code list;
        for (fs::directory_iterator versions(ids->path(), list); !list && versions != end; versions.increment(list)) {
            if (!versions->is_directory(kind)) continue;
            const fs::path manifest = versions->path() / "manifest.toml";
            std::error_code there;
            // Nothing there: not a package version. A status that cannot be
            // read goes on to the read, which reports it.
            if (!fs::exists(manifest, there) && !there) continue;
            ModPackage package;
            std::string why;
            if (!read_manifest(manifest, package, &why)) {
                diagnostics.push_back(manifest.string() + ": " + why);
                continue;
            }
            if (package.id != id_folder || package.version != versions->path().filename().string()) {
                diagnostics.push_back(manifest.string() + ": package path does not match manifest id/version");
                continue;
            }
            const std::string id = package.id, version = package.version;
            catalog[id][version] = std::move(package);
        }
        if (list) return scan_failed(error, list);
    }
    if (ec) return scan_failed(error, ec);
    return true;
}

const ModPackage* ModPackageManager::find_package(const std::string& id, const std::string& version) const {
    const auto versions = catalog.find(id);
    if (versions == catalog.end()) return nullptr;
    if (!version.empty()) {
        const auto exact = versions->second.find(version);
        return exact == versions->second.end() ? nullptr : &exact->second;
    }
    const ModPackage* highest = nullptr;
    for (const auto& [text, package] : versions->second)
        if (!highest || mod_compare_versions(text, highest->version) > 0) highest = &package;
    return highest;
}

}  // namespace CorvaneV4
