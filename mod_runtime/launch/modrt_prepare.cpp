// Launch preparation: the chosen disc's fingerprint, the media preparers,
// resolution of the stored selection for this game and the commit.
#include "mod_runtime/launch/modrt_commit.h"
#include "mod_runtime/launch/modrt_fingerprint.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/modrt_launch.h"
#include "platform/env.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Falls back in steps: XDG_DATA_HOME when set and not empty, then the system's temporary folder,
// then "/tmp". The last gives "/tmp/corvane/imports".
std::string modrt_imports_folder() {
    std::string base;
    if (!env_get("XDG_DATA_HOME", &base) || base.empty()) {
        std::error_code ec;
        base = fs::temp_directory_path(ec).string();
        if (ec) base = "/tmp";
    }
    return (fs::path(base) / "corvane" / "imports").string();
}

// With mods unavailable there is nothing to prepare, and that counts as success.
bool modrt_scan_imports(const std::string& disc_path, std::string* error_out) {
    ModRuntimeState& s = modrt_state();
    if (!s.mods_available) return true;
    std::string error;
    if (s.manager.prepare_media(s.game_id, disc_path, modrt_imports_folder(), &error, false)) return true;
    return modrt_fail(s, error, error_out);
}

bool modrt_prepare_launch(const std::string& disc_path, std::string* error_out, bool save_selection) {
    ModRuntimeState& s = modrt_state();
    s.own_view_only = false;
    if (error_out) error_out->clear();
    if (!s.mods_available) return true;
    // Hashing a whole disc is slow, so the stored digest is kept while the path stays the same. An
    // unreadable disc gets an empty digest and the launch goes on. The path must be stored before
    // the commit, which reads it for the overlay checks and the derived disc.
    if (fs::path(disc_path) != fs::path(s.stock_disc_path) || s.stock_disc_path.empty()) {
        std::string hex, ignored;
        if (!modrt_fingerprint_disc(disc_path, &hex, &ignored)) hex.clear();
        s.stock_disc_path = disc_path;
        s.disc_sha256 = hex;
    }
    if (!modrt_scan_imports(disc_path, error_out)) return false;
    ModPlan plan = s.manager.resolve(s.game_id, s.exe_sha256, s.disc_sha256, false);
    // The two flags are opposites: a launch that does not save the selection is the one checked
    // for netplay.
    return modrt_commit_plan(std::move(plan), save_selection, !save_selection, error_out);
}
