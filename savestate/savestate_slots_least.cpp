// Least form of the save-state slots until save states are built: the
// folder, the disc token and a load request are kept; the request is never
// carried out (the safe-point service of this least form does nothing).
// Nothing can write a state yet, so a save is refused and no slot holds one.
#include "savestate/savestate_slots.h"

#include "savestate/savestate_gate.h"

#include <cstdio>

namespace {
bool s_configured = false;
std::string s_folder;
i32 s_disc_token = 0;
i32 s_pending_load = -1;
}  // namespace

void savestate_set_disc_token(i32 disc) { s_disc_token = disc; }

void savestate_isolate_by_bios(const char* state_dir, u32 bios_sum, u32, const char* bios_name, u32) {
    char leaf[64];
    std::snprintf(leaf, sizeof leaf, "%s-%08X", bios_name && *bios_name ? bios_name : "bios", bios_sum);
    s_folder = std::string(state_dir && *state_dir ? state_dir : ".") + "/savestates/" + leaf;
    s_configured = true;
}

i32 savestate_request_load_local(i32 slot) {
    if (!s_configured) {
        std::fprintf(stderr, "savestate: Save states are not available yet\n");
        return 0;
    }
    if (savestate_is_blocked_by_game_mode() || slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    s_pending_load = slot;
    return 1;
}

i32 savestate_request_save_local(i32 slot) {
    if (savestate_is_blocked_by_game_mode() || slot < 0 || slot >= SAVESTATE_SLOTS) return 0;
    std::fprintf(stderr, "savestate: Save states are not available yet\n");
    return 0;
}

bool savestate_slot_exists(i32) { return false; }

i32 savestate_pending_load_slot(void) { return s_pending_load; }
const std::string& savestate_state_folder(void) { return s_folder; }
i32 savestate_disc_token(void) { return s_disc_token; }

void rewind_set_enabled(bool) {}
void rewind_set_depth(i32) {}
void rewind_set_interval(i32) {}
void rewind_init(void) {}
void rewind_shutdown(void) {}
