#include <cstring>

#include "fuzz/fuzz_support.h"

namespace {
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
    {"savestate", fuzz_savestate},
};
}  // namespace

const FuzzTarget* fuzz_find_target(const std::string& name) {
    for (const FuzzTarget& t : k_targets)
        if (name == t.name) return &t;
    return nullptr;
}
