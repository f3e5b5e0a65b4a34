// Mod runtime services that start-up calls: starting the runtime, launching
// with the player's selected mods and activating plug-ins.
#pragma once
#include "platform/types.h"

#include <string>

// Roots the package store at `mods_dir`, reads the selection, binds default
// texture-pack folders and fingerprints the main executable. False when
// mods are unavailable, with the reason in *status; the game then boots
// without mods.
bool modrt_startup(const std::string& mods_dir, const std::string& game_id, u32 entry_pc,
                   const std::string& exe_image_path, std::string* status);
// Applies the selected mods for a launch of the chosen, verified disc:
// fingerprint, media preparers, resolution and commit (saving the
// selection when `save_selection`). False with the reason in *error_out.
bool modrt_prepare_launch(const std::string& disc_path, std::string* error_out, bool save_selection);
// The media preparers of the selected packages; false with the reason.
bool modrt_scan_imports(const std::string& disc_path, std::string* error_out);
// The folder handed to media preparers: XDG_DATA_HOME (when set and not
// empty, else the temporary folder) / "corvane/imports".
std::string modrt_imports_folder();
void modrt_activate_plugins();
// Only a netplay session that restricted the plan to this player's view
// makes these true.
bool modrt_has_active_plugins();
bool modrt_has_input_plugin();
void modrt_enable_disc_plan();
void modrt_set_host_flag(bool netplay_mods);
void modrt_set_ws_load_correction(int on);
// The netplay session front's plan text ("" clears it).
void modrt_set_status_message(const std::string& text);
const char* modrt_get_status_message();
// The private derived disc mounted for this launch; empty when none.
std::string modrt_get_derived_disc_path();
