// What the fuzz harnesses share: their entry points (one per parser; each
// takes one input and answers 0, as libFuzzer's entry does), the table the
// replay driver looks them up in, and files in a private temporary folder
// for the parsers that read from a path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

int fuzz_cue(const uint8_t* data, size_t size);
int fuzz_disc_image(const uint8_t* data, size_t size);
int fuzz_chd(const uint8_t* data, size_t size);
int fuzz_exe(const uint8_t* data, size_t size);
int fuzz_game_toml(const uint8_t* data, size_t size);
int fuzz_settings_toml(const uint8_t* data, size_t size);
int fuzz_port_ini(const uint8_t* data, size_t size);
int fuzz_input_ini(const uint8_t* data, size_t size);
int fuzz_keybinds_ini(const uint8_t* data, size_t size);
int fuzz_memcard(const uint8_t* data, size_t size);
int fuzz_inspect(const uint8_t* data, size_t size);
int fuzz_state_chunks(const uint8_t* data, size_t size);
int fuzz_manifest(const uint8_t* data, size_t size);
int fuzz_config_yaml(const uint8_t* data, size_t size);
int fuzz_translations(const uint8_t* data, size_t size);
int fuzz_state_toml(const uint8_t* data, size_t size);
int fuzz_state_run(const uint8_t* data, size_t size);
int fuzz_guest_cdrom(const uint8_t* data, size_t size);
int fuzz_guest_gpu(const uint8_t* data, size_t size);
int fuzz_guest_spu(const uint8_t* data, size_t size);
int fuzz_guest_mdec(const uint8_t* data, size_t size);
int fuzz_guest_sio(const uint8_t* data, size_t size);
int fuzz_guest_io(const uint8_t* data, size_t size);
int fuzz_gte(const uint8_t* data, size_t size);
int fuzz_interp(const uint8_t* data, size_t size);
int fuzz_config_ini(const uint8_t* data, size_t size);
int fuzz_bios_cfg(const uint8_t* data, size_t size);
int fuzz_disc_cfg(const uint8_t* data, size_t size);
int fuzz_game_options(const uint8_t* data, size_t size);
int fuzz_system_cnf(const uint8_t* data, size_t size);
int fuzz_settings_write(const uint8_t* data, size_t size);
int fuzz_savestate(const uint8_t* data, size_t size);
int fuzz_ranges(const uint8_t* data, size_t size);
int fuzz_hd_tracking(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;   // the harness's file name without "fuzz_"
    int (*run)(const uint8_t* data, size_t size);
};
// Every harness, by name (null when there is none of that name).
const FuzzTarget* fuzz_find_target(const std::string& name);

// This process's own temporary folder (made on first use, removed at
// exit), ending in '/'.
const std::string& fuzz_temp_dir();
// Writes `size` bytes to `name` inside that folder and answers its path.
std::string fuzz_write_file(const std::string& name, const uint8_t* data, size_t size);
// Ends the process with a message: a harness's own check failed.
[[noreturn]] void fuzz_fail(const char* what);
