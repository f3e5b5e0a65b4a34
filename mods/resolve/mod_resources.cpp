// A default path is shipped content: it must resolve inside the package
// folder, so a link in the package cannot hand out a file elsewhere on the
// machine. A chosen path is the user's and is answered as stored; binding
// one checks it is there, of the right kind, and storable: "state.toml"
// holds only UTF-8, so a path that is not would make the selection
// unreadable at the next start.
#include "mods/resolve/mod_resources.h"

#include <system_error>

#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/resolve/mod_effective.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {
bool is_kind(const fs::path& path, bool directory) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return directory ? fs::is_directory(status) : fs::is_regular_file(status);
}

// The default of `r` joined to the package folder, when it exists as the
// kind and its canonical form lies inside the canonical package folder.
fs::path contained_default(const ModPackage& package, const ModResource* r) {
    if (!r || r->default_path.empty() || package.directory.empty()) return {};
    const fs::path candidate = package.directory / r->default_path;
    if (!is_kind(candidate, mod_resource_wants_directory(*r))) return {};
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path root = fs::canonical(package.directory, ec);
    if (ec) return {};
    const fs::path inside = real.lexically_relative(root);
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") return {};
    return candidate;
}

bool fail(std::string* error, const char* message) {
    if (error) *error = message;
    return false;
}
}  // namespace

const ModResource* mod_find_resource(const std::vector<ModResource>& resources, std::string_view feature,
                                     std::string_view id) {
    for (const ModResource& r : resources)
        if (r.feature == feature && r.id == id) return &r;
    return nullptr;
}

bool mod_resource_wants_directory(const ModResource& resource) {
    return resource.format == "folder" || resource.format == "directory";
}

fs::path mod_selected_resource_path(const ModPackage& package, const ModSelection& selection,
                                    std::string_view feature, std::string_view resource) {
    const ModFeature* declared = mod_find_feature(package.features, feature);
    if (!declared || declared->package_level) return {};
    if (const ModFeatureSelection* choice = mod_find_feature_selection(package.features, selection, feature)) {
        const auto chosen = choice->resources.find(std::string(resource));
        if (chosen != choice->resources.end() && !chosen->second.empty()) return fs::path(chosen->second);
    }
    return contained_default(package, mod_find_resource(package.resources, feature, resource));
}

fs::path mod_resolve_resource_path(const ModPackage& package, const ModSelection& selection, const ModResource& entry,
                                   std::string_view resource) {
    return mod_selected_resource_path(package, selection, entry.feature, resource);
}

bool ModPackageManager::set_feature_resource(const std::string& id, const std::string& feature,
                                             const std::string& resource, const fs::path& path, std::string* error) {
    const ModPackage* package = find_selected_package(id);
    const ModFeature* declared = package ? mod_find_feature(package->features, feature) : nullptr;
    const ModResource* r =
        declared && !declared->package_level ? mod_find_resource(package->resources, feature, resource) : nullptr;
    if (!r) return fail(error, "unknown feature resource");
    if (path.empty()) return fail(error, "resource path is empty");
    const std::string text = path.string();
    if (!utf8_is_valid(text.data(), text.size())) return fail(error, "resource path is not valid UTF-8");
    const bool directory = mod_resource_wants_directory(*r);
    if (!is_kind(path, directory))
        return fail(error, directory ? "selected resource path is not a directory" : "selected resource path is not a file");
    if (!r->shared_source.empty()) {
        sources[r->shared_source] = path;
        return true;
    }
    selections[id].features[feature].resources[resource] = text;
    return true;
}

fs::path ModPackageManager::resource_path(const std::string& id, const std::string& feature,
                                          const std::string& resource) const {
    const ModPackage* package = find_selected_package(id);
    if (!package) return {};
    const ModResource* r = mod_find_resource(package->resources, feature, resource);
    if (!r || r->shared_source.empty()) {
        const auto entry = selections.find(id);
        return mod_selected_resource_path(*package, entry == selections.end() ? mod_empty_selection() : entry->second,
                                          feature, resource);
    }
    const auto bound = sources.find(r->shared_source);
    if (bound != sources.end()) return bound->second;
    // Unbound: the first path a package with a selection entry provides,
    // whether or not its feature is on.
    for (const auto& [other, versions] : catalog) {
        const ModPackage* provider = find_selected_package(other);
        const auto entry = selections.find(other);
        if (!provider || entry == selections.end()) continue;
        for (const ModResource& input : provider->resources) {
            if (input.shared_source != r->shared_source) continue;
            fs::path found = mod_selected_resource_path(*provider, entry->second, input.feature, input.id);
            if (!found.empty()) return found;
        }
    }
    return {};
}

}  // namespace CorvaneV4
