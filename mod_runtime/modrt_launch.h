// Mod runtime services that start-up calls: starting the runtime, launching
// with the player's selected mods and activating plug-ins.
#pragma once
#include "platform/types.h"

#include <string>

// False when mods are unavailable, with the reason in *status.
bool modrt_startup(const std::string& mods_dir, const std::string& game_id, u32 entry_pc,
                   const std::string& exe_image_path, std::string* status);
// Applies the selected mods for this launch; false with the reason.
bool modrt_prepare_launch(std::string* reason, int apply);
void modrt_activate_plugins();
bool modrt_has_active_plugins();
void modrt_enable_disc_plan();
void modrt_set_host_flag(bool netplay_mods);
void modrt_set_ws_load_correction(int on);
const char* modrt_get_status_message();
// The private derived disc mounted for this launch; empty when none.
std::string modrt_get_derived_disc_path();
