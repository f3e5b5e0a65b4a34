// Least form of the mod-package services the start-up needs: the plug-in
// registry, the manifest audit reading only the [[plugin]] ids of each
// manifest, and the internal-resolution request. The mod-package issue
// replaces it with the full manifest reader and the built-in features.
#include "mods/plugins/plugin_audit.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <toml.hpp>

#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace {
std::map<std::string, int (*)()>& registry() {
    static std::map<std::string, int (*)()> r;
    return r;
}
int s_internal_resolution_lines = 0;

// Reads the [[plugin]] ids of one manifest; false with `error` set when the
// file is not valid TOML or a plug-in entry has no text id.
bool read_plugin_ids(const fs::path& manifest, std::vector<std::string>* ids, std::string* error) {
    try {
        // The TOML reader overreads some invalid UTF-8: it sees only UTF-8.
        std::ifstream in(manifest, std::ios::binary);
        if (!in) {
            *error = "toml::parse: file open error -> " + manifest.string();
            return false;
        }
        std::stringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        if (!utf8_is_valid(bytes.data(), bytes.size())) {
            *error = "not valid UTF-8 text";
            return false;
        }
        const toml::value root = toml::parse(text, manifest.string());
        if (!root.is_table() || !root.contains("plugin")) return true;
        const toml::value& list = root.at("plugin");
        if (!list.is_array()) {
            *error = manifest.string() + ": plugin must be an array of tables";
            return false;
        }
        for (const toml::value& entry : list.as_array()) {
            if (!entry.is_table() || !entry.contains("id") || !entry.at("id").is_string()) {
                *error = manifest.string() + ": [[plugin]] needs a text id";
                return false;
            }
            ids->push_back(entry.at("id").as_string().str);
        }
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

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
        std::vector<std::string> ids;
        std::string error;
        if (read_plugin_ids(it->path(), &ids, &error)) {
            r->manifests++;
            declared->insert(ids.begin(), ids.end());
        } else {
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
