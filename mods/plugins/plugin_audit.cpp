// The audit reads every manifest with the package manager's own reader, so
// it refuses exactly what the store would.
#include "mods/plugins/plugin_audit.h"

#include <filesystem>
#include <set>

#include "mods/manifest/mod_package_manager.h"
#include "mods/plugins/plugin_registry.h"

namespace fs = std::filesystem;

namespace {
// Adds one folder's findings to the caller's set and result, so an id declared in several folders
// ends up once in the list.
void audit_folder(const std::string& folder, std::set<std::string>* declared, ManifestAuditResult* r) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        r->errors.push_back(folder + ": not a directory");
        return;
    }
    // The overloads taking ec report a failure instead of throwing it. A failed open or step sets
    // ec, which ends the loop and is reported once after it.
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The type query has its own error code, so an entry whose type cannot be read is skipped
        // without ending the walk through ec.
        std::error_code kind_ec;
        if (it->path().filename() != "manifest.toml" || !it->is_regular_file(kind_ec)) continue;
        CorvaneV4::ModPackage package;
        std::string error;
        if (CorvaneV4::ModPackageManager::read_manifest(it->path(), package, &error)) {
            r->manifests++;
            for (const CorvaneV4::ModPlugin& plugin : package.plugins) declared->insert(plugin.id);
        } else {
            // The read's text begins with the manifest path itself.
            r->errors.push_back(it->path().string() + ": " + error);
        }
    }
    if (ec) r->errors.push_back(folder + ": " + ec.message());
}
}  // namespace

ManifestAuditResult manifest_audit_plugins(const std::vector<std::string>& folders) {
    ManifestAuditResult r;
    std::set<std::string> declared;
    for (const std::string& folder : folders) audit_folder(folder, &declared, &r);
    r.declared.assign(declared.begin(), declared.end());
    // Compared only after every folder is read, since an id missing from one folder may be
    // declared in another.
    for (const std::string& id : mod_plugin_list_ids())
        if (!declared.count(id)) r.undeclared.push_back(id);
    return r;
}
