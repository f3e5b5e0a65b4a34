/*
 * Finds a harness's entry point by name, through one constant table searched from the top.
 */
#include <cstring>

#include "fuzz/fuzz_support.h"

namespace {
// A new harness needs a row here as well as its declaration in the header: without the row it
// still compiles, but the lookup answers null for its name.
const FuzzTarget k_targets[] = {
    {"cue", fuzz_cue},
    {"disc_image", fuzz_disc_image},
    {"chd", fuzz_chd},
    {"exe", fuzz_exe},
    {"game_toml", fuzz_game_toml},
    {"settings_toml", fuzz_settings_toml},
    {"port_ini", fuzz_port_ini},
    {"input_ini", fuzz_input_ini},
    {"keybinds_ini", fuzz_keybinds_ini},
    {"memcard", fuzz_memcard},
    {"inspect", fuzz_inspect},
    {"state_chunks", fuzz_state_chunks},
    {"manifest", fuzz_manifest},
    {"config_yaml", fuzz_config_yaml},
    {"translations", fuzz_translations},
    {"state_toml", fuzz_state_toml},
    {"state_run", fuzz_state_run},
    {"guest_cdrom", fuzz_guest_cdrom},
    {"guest_gpu", fuzz_guest_gpu},
    {"guest_spu", fuzz_guest_spu},
    {"guest_mdec", fuzz_guest_mdec},
    {"guest_sio", fuzz_guest_sio},
    {"guest_io", fuzz_guest_io},
    {"gte", fuzz_gte},
    {"interp", fuzz_interp},
    {"config_ini", fuzz_config_ini},
    {"bios_cfg", fuzz_bios_cfg},
    {"disc_cfg", fuzz_disc_cfg},
    {"game_options", fuzz_game_options},
    {"system_cnf", fuzz_system_cnf},
    {"settings_write", fuzz_settings_write},
    {"savestate", fuzz_savestate},
    {"ranges", fuzz_ranges},
    {"hd_tracking", fuzz_hd_tracking},
};
}  // namespace

// The whole name must match, case included: "gte" is found, "GTE" and "fuzz_gte" are not. The
// pointer leads into the static table, so it stays valid for the whole run and is not the caller's
// to free.
const FuzzTarget* fuzz_find_target(const std::string& name) {
    for (const FuzzTarget& t : k_targets)
        if (name == t.name) return &t;
    return nullptr;
}
