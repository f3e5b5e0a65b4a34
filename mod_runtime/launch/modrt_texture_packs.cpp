/*
 * Gives texture-pack features a default folder when they have none. For each selected package that
 * targets the game, it finds the texture plug-ins, creates a folder named after the game id and
 * binds it as the feature's "pack" resource. Problems are printed and skipped, so they do not stop
 * the start-up.
 */
#include "mod_runtime/launch/modrt_texture_packs.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Replaces each byte outside letters, digits, "-" and "_", so the id stays a single path
// component: "a b/c" becomes "a_b_c". Different ids can give the same name, as "a.b" and "a_b" do.
std::string modrt_texture_pack_folder_name(const std::string& game_id) {
    std::string name = game_id;
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!keep) c = '_';
    }
    return name.empty() ? std::string("game") : name;
}

namespace {
bool targets_game(const ModPackage& package, const std::string& game_id) {
    // A target of "*" matches whatever game is running.
    for (const ModTarget& t : package.targets)
        if (t.game_id == game_id || t.game_id == "*") return true;
    return false;
}

bool has_pack_folder_resource(const ModPackage& package, const std::string& feature) {
    for (const ModResource& r : package.resources)
        if (r.feature == feature && r.id == "pack" && (r.format == "folder" || r.format == "directory")) return true;
    return false;
}
}  // namespace

void modrt_bind_default_texture_packs(ModPackageManager& manager, const std::string& mods_root,
                                      const std::string& game_id) {
    const std::string folder_name = modrt_texture_pack_folder_name(game_id);
    // Catalogue ids in ascending order; the bindings below change only the
    // selection, never the catalogue.
    for (const auto& entry : manager.catalog) {
        const std::string& id = entry.first;
        const ModPackage* package = manager.find_selected_package(id);
        if (!package || !targets_game(*package, game_id)) continue;
        for (const ModPlugin& plugin : package->plugins) {
            if (plugin.id != "psx.hd-textures") continue;
            // A path that is already bound wins over the default.
            if (!manager.resource_path(id, plugin.feature, "pack").empty()) continue;
            if (!has_pack_folder_resource(*package, plugin.feature)) continue;
            std::error_code ec;
            fs::path folder = fs::absolute(fs::path(mods_root) / "texture-packs" / folder_name, ec);
            // Each step runs only if the one before succeeded, so the folder is bound only once
            // both subfolders exist. Folders that are already there are no error.
            if (!ec) fs::create_directories(folder / "replacements", ec);
            if (!ec) fs::create_directories(folder / "dumps", ec);
            std::string error;
            if (ec)
                error = ec.message();
            else
                manager.set_feature_resource(id, plugin.feature, "pack", folder, &error);
            if (!error.empty()) std::fprintf(stderr, "corvane: texture pack folder: %s\n", error.c_str());
        }
    }
}
