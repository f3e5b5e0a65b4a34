// config.ini's KeyMap section: the host key map, then every action's
// label and a key event against it.
#include "fuzz/fuzz_support.h"
#include "input/mapping/host_keymap.h"

int fuzz_config_ini(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_file("config.ini", data, size);
    menu_load_host_keymap(path.c_str());
    char label[64];
    for (u32 action = 0; action < HOST_ACTION_COUNT; ++action) {
        const HostKeyEntry* e = menu_host_keymap_entry(action);
        if (!e || e->count < 0 || e->count > HOST_KEY_BINDINGS) fuzz_fail("a key map entry out of its bounds");
        (void)menu_host_key_label(action, label, sizeof label);
        (void)menu_host_key_matches(action, 'a', 4, HOST_MOD_CTRL);
    }
    return 0;
}
