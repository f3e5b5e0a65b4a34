// input.ini: the gamepad mapping file (read from the folder with the
// default key bindings beside it).
#include "fuzz/fuzz_support.h"
#include "input/mapping/input_map_file.h"

int fuzz_input_ini(const uint8_t* data, size_t size) {
    fuzz_write_file("input.ini", data, size);
    input_load_mapping_ini(fuzz_temp_dir().c_str());
    return 0;
}
