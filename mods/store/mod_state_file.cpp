// The selection file "state.toml" in the mods folder: read at mod start-up,
// written when a launch is committed. Format 2 holds [[package]] and
// [[feature]] tables; format 1 files (packages only) still read.
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "mods/manifest/manifest_toml_internal.h"
#include "mods/manifest/mod_options.h"
#include "mods/manifest/mod_package_manager.h"
#include "mods/manifest/mod_values.h"
#include "mods/store/mod_toml_quote.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {
// The readers below have no error result: they leave by this exception, and `load_state` catches
// it and puts the file's path before the message.
[[noreturn]] void state_fail(const char* message) { throw std::runtime_error(message); }

// The option values of [package.values] or [feature.values].
void read_values(ManifestTable owner, ModOptionValues& values, const char* fault) {
    if (!manifest_has(owner, "values")) return;
    for (const auto& [option, value] : manifest_entries(manifest_subtable(owner, "values"))) {
        std::string text;
        // `fault` is the caller's wording, so the message tells a package's values from a
        // feature's.
        if (!manifest_scalar_text(value, text)) state_fail(fault);
        values[option] = std::move(text);
    }
}

void read_sources(ManifestTable root, std::map<std::string, fs::path>& sources) {
    if (!manifest_has(root, "sources")) return;
    for (const auto& [name, value] : manifest_entries(manifest_subtable(root, "sources"))) {
        std::string path;
        // One bad name or a value that is not text ends the whole load; the entry is not skipped.
        if (!mod_is_valid_id(name) || !manifest_value_text(value, path)) state_fail("invalid shared source binding");
        sources[name] = fs::path(path);
    }
}

void read_packages(ManifestTable root, std::map<std::string, ModSelection>& selections) {
    if (!manifest_has(root, "package")) return;
    for (ManifestTable t : manifest_table_array(root, "package")) {
        const std::string id = manifest_required_text(t, "id");
        if (!mod_is_valid_id(id)) state_fail("invalid state package id");
        ModSelection selection;
        // Another type reads as the default, not as a fault.
        selection.enabled = manifest_bool_or(t, "enabled", false);
        selection.version = manifest_text_or(t, "version", "");
        read_values(t, selection.values, "state option values must be scalar");
        // Replaces the whole entry, so of two tables with the same id the later one counts. This
        // is also why packages must be read before features: the other way round, this line would
        // wipe the features already attached.
        selections[id] = std::move(selection);
    }
}

void read_features(ManifestTable root, std::map<std::string, ModSelection>& selections) {
    if (!manifest_has(root, "feature")) return;
    for (ManifestTable t : manifest_table_array(root, "feature")) {
        const std::string package = manifest_required_text(t, "package_id");
        const std::string id = manifest_required_text(t, "id");
        if (!mod_is_valid_id(package) || !mod_is_valid_id(id)) state_fail("invalid state feature identity");
        ModFeatureSelection feature;
        // Required here, while a package's `enabled` may be missing. A feature read from the file
        // therefore counts as chosen and no longer follows its manifest's default.
        feature.enabled = manifest_required_bool(t, "enabled");
        feature.has_choice = true;
        read_values(t, feature.values, "state feature option values must be scalar");
        if (manifest_has(t, "resources")) {
            for (const auto& [resource, value] : manifest_entries(manifest_subtable(t, "resources"))) {
                if (!mod_is_valid_id(resource)) state_fail("invalid state feature resource id");
                std::string path;
                if (!manifest_value_text(value, path)) state_fail("state feature resource paths must be strings");
                feature.resources[resource] = std::move(path);
            }
        }
        // Creates the package's entry when no [[package]] table named it, so a feature table may
        // stand alone; the version then stays empty.
        selections[package].features[id] = std::move(feature);
    }
}

// In TOML a header such as [package.values] belongs to the latest [[package]] element, so this
// must be called right after that element's own keys. Values go out as quoted text, a boolean as
// "true" in quotes. Resource paths have the same map type and pass through here too.
void put_values(std::string& out, const char* table, const ModOptionValues& values) {
    if (values.empty()) return;
    out += table;
    for (const auto& [key, value] : values) out += mod_toml_quote(key) + " = " + mod_toml_quote(value) + "\n";
}

std::string state_text(const ModPackageManager& m) {
    // Must come before any table header, or TOML would count the key as part of that table. The
    // maps are ordered by key, so equal selections give equal text.
    std::string out = "format_version = 2\n";
    if (!m.sources.empty()) {
        out += "\n[sources]\n";
        for (const auto& [name, path] : m.sources) out += mod_toml_quote(name) + " = " + mod_toml_quote(path.string()) + "\n";
    }
    for (const auto& [id, selection] : m.selections) {
        out += "\n[[package]]\nid = " + mod_toml_quote(id) + "\n";
        // An empty version is left out and reads back as empty, which keeps the meaning "highest
        // in the catalogue" instead of fixing today's version.
        if (!selection.version.empty()) out += "version = " + mod_toml_quote(selection.version) + "\n";
        // The switch and the values mean something for a legacy package.
        // A package not in the catalogue keeps them too, so a selection
        // kept while its package is away comes back as it was.
        const ModPackage* package = m.find_package(id, selection.version);
        // Legacy means exactly one feature, and that one marked `package_level`. With two
        // features, or a single unmarked one, the switch and the values are not written.
        const bool legacy = package && package->features.size() == 1 && package->features[0].package_level;
        if (legacy || !package) {
            out += std::string("enabled = ") + (selection.enabled ? "true" : "false") + "\n";
            put_values(out, "[package.values]\n", selection.values);
        }
    }
    // Features are a top-level array of their own, tied to their package by `package_id` and not
    // by nesting.
    for (const auto& [id, selection] : m.selections) {
        const ModPackage* package = m.find_package(id, selection.version);
        for (const auto& [feature_id, feature] : selection.features) {
            bool enabled = feature.enabled;
            // Without a recorded choice the manifest's default is written: `enabled` false,
            // `has_choice` false and `default_enabled` true give "enabled = true". If the package
            // or the feature is not found, the stored flag goes out as it is.
            if (!feature.has_choice && package) {
                const ModFeature* declared = mod_find_feature(package->features, feature_id);
                if (declared) enabled = declared->default_enabled;
            }
            out += "\n[[feature]]\npackage_id = " + mod_toml_quote(id) + "\nid = " + mod_toml_quote(feature_id) +
                   "\nenabled = " + (enabled ? "true" : "false") + "\n";
            put_values(out, "[feature.values]\n", feature.values);
            put_values(out, "[feature.resources]\n", feature.resources);
        }
    }
    return out;
}

bool save_fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}
}  // namespace

// Both maps are emptied first, so a missing file succeeds with no selections. After a failure they
// may hold what was read before the fault.
bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    sources.clear();
    const fs::path path = fs::path(mods_root) / "state.toml";
    std::error_code ec;
    // Only a file that is not there means no selection: one that cannot be
    // looked at must not read as empty, or the next save would drop it.
    if (!fs::exists(path, ec)) {
        if (!ec) return true;
        if (error) *error = path.string() + ": " + ec.message();
        return false;
    }
    try {
        const ManifestDocument document(path);
        const ManifestTable root = document.root();
        const s64 format = manifest_required_integer(root, "format_version");
        if (format != 1 && format != 2) state_fail("unsupported state format_version");
        read_sources(root, sources);
        read_packages(root, selections);
        // [[feature]] tables in a format 1 file are ignored, not refused.
        if (format == 2) read_features(root, selections);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = path.string() + ": " + e.what();
        return false;
    }
}

bool ModPackageManager::save_state(std::string* error) const {
    const fs::path root(mods_root);
    std::error_code ec;
    // With an empty root the path is plain "state.toml" and there is no folder to create.
    if (!mods_root.empty()) {
        fs::create_directories(root, ec);
        if (ec) return save_fail(error, "cannot create mods directory: " + ec.message());
    }
    const std::string path = (root / "state.toml").string();
    // Serves the messages only; the writer is given the final path.
    const std::string tmp = path + ".tmp";
    // Built in full before the file is opened, so an exception while building leaves no open file
    // behind.
    const std::string text = state_text(*this);
    AtomicFile file;
    if (!atomic_file_open(&file, path, nullptr)) return save_fail(error, "cannot write " + tmp);
    const bool written = std::fwrite(text.data(), 1, text.size(), file.f) == text.size();
    // After a short write the close is skipped and the discard alone cleans up; a failed close
    // ends in the same discard.
    if (!written || !atomic_file_close(&file, nullptr)) {
        atomic_file_discard(&file);
        return save_fail(error, "cannot finish " + tmp);
    }
    std::string why;
    if (!atomic_file_commit(&file, &why)) {
        // The system's message alone, after the writer's own words.
        const std::string prefix = "cannot replace " + path + ": ";
        // "cannot replace <path>: access denied" becomes "cannot publish state: access denied", so
        // the user does not read two openings in a row.
        if (why.starts_with(prefix)) why.erase(0, prefix.size());
        return save_fail(error, "cannot publish state: " + why);
    }
    return true;
}

}  // namespace CorvaneV4
