// keybinds.ini: the keyboard bindings file.
#include "fuzz/fuzz_support.h"
#include "input/mapping/keybind.h"

int fuzz_keybinds_ini(const uint8_t* data, size_t size) {
    fuzz_write_file("keybinds.ini", data, size);
    keybind_load(fuzz_temp_dir().c_str());
    u8 keys[512] = {};
    // One entry is marked as held, so both players' lookups run with a pressed key against the
    // bindings just loaded.
    keys[4] = 1;
    for (int player = 1; player <= 2; ++player) (void)keybind_buttons_for_player(keys, player);
    return 0;
}
