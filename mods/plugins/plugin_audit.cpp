// Least form of the plug-in registry and the internal-resolution request
// the start-up needs, and the manifest audit, which reads every manifest
// with the package manager's reader and collects its [[plugin]] ids.
#include "mods/plugins/plugin_audit.h"

#include <filesystem>
#include <map>
#include <set>

#include "mods/manifest/mod_package_manager.h"

namespace fs = std::filesystem;

namespace {
std::map<std::string, int (*)()>& registry() {
    static std::map<std::string, int (*)()> r;
    return r;
}
int s_internal_resolution_lines = 0;

void audit_folder(const std::string& folder, std::set<std::string>* declared, ManifestAuditResult* r) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        r->errors.push_back(folder + ": not a directory");
        return;
    }
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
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

int mod_register_activation_callback(const char* id, int (*callback)()) {
    if (!id || !*id || !callback) return 0;
    return registry().emplace(id, callback).second ? 1 : 0;
}

std::vector<std::string> mod_plugin_list_ids() {
    std::vector<std::string> ids;
    for (const auto& entry : registry()) ids.push_back(entry.first);
    return ids;
}

ManifestAuditResult manifest_audit_plugins(const std::vector<std::string>& folders) {
    ManifestAuditResult r;
    std::set<std::string> declared;
    for (const std::string& folder : folders) audit_folder(folder, &declared, &r);
    r.declared.assign(declared.begin(), declared.end());
    for (const std::string& id : mod_plugin_list_ids())
        if (!declared.count(id)) r.undeclared.push_back(id);
    return r;
}

int mod_get_internal_resolution_lines() { return s_internal_resolution_lines; }
void mod_clear_internal_resolution_lines() { s_internal_resolution_lines = 0; }
