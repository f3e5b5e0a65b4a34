// Start-up of the mod runtime: the state reset, the package store and the
// selection read, the default texture-pack folders and the fingerprint of
// the game's main executable.
#include "mod_runtime/apply/plugin_entries.h"
#include "mod_runtime/launch/modrt_fingerprint.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/launch/modrt_texture_packs.h"
#include "mod_runtime/modrt_launch.h"
#include "mod_runtime/netplay/netplay_mods.h"

#include <cstdio>

using namespace CorvaneV4;

// Empties the shared record first and fills it again from the arguments, so a second start
// inherits nothing from the first. mods_available turns true only at the end; after a failure it
// stays false, and modrt_prepare_launch then succeeds without applying mods.
bool modrt_startup(const std::string& mods_dir, const std::string& game_id, u32 entry_pc,
                   const std::string& exe_image_path, std::string* status) {
    ModRuntimeState& s = modrt_state();
    modrt_set_status_message(std::string());
    modrt_install_builtin_entries();
    modrt_set_content_fingerprint(std::string());

    s.manager.reset(std::string());
    modrt_drop_plan(s);
    s.game_id.clear();
    s.exe_sha256.clear();
    s.disc_sha256.clear();
    s.stock_disc_path.clear();
    s.entry_address = 0;
    s.mods_available = false;
    s.disc_plan_enabled = false;
    s.current_plugin = nullptr;
    s.current_context = nullptr;
    s.handled = false;

    s.manager.reset(mods_dir);
    s.game_id = game_id;
    // Drops the top three address bits, so mirrored addresses compare equal: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    s.entry_address = entry_pc & 0x1FFFFFFF;

    std::string error;
    // The stored selection is read only after the packages have been refreshed without error.
    if (!s.manager.refresh(&error) || !s.manager.load_state(&error)) return modrt_fail(s, error, status);
    for (const std::string& line : s.manager.diagnostics) std::fprintf(stderr, "corvane: mod manifest ignored: %s\n", line.c_str());
    for (const std::string& id : s.manager.inactive_selections())
        std::printf("corvane: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());

    // Needs the loaded selection, since it looks up each selected package and keeps a folder
    // already bound.
    modrt_bind_default_texture_packs(s.manager, mods_dir, game_id);

    // An unreadable executable only narrows which targets can match.
    if (!modrt_fingerprint_disc(exe_image_path, &s.exe_sha256, &s.error_text)) {
        s.exe_sha256.clear();
        s.error_text.clear();
    }
    s.mods_available = true;
    if (status) status->clear();
    return true;
}
