// BIOS profiles: a TOML description of a BIOS image for the translator
// (where the image lives, its vectors, aliases, copy regions and install
// slots). The runtime itself takes no preferences from it. Throws like the
// game.toml loader.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

struct BiosVector {
    u32 ram_addr = 0;
    i32 index_reg = 0;
    u32 table_rom_addr = 0;
    i32 table_count = 0;
    u32 table_ram_addr = 0;
};

struct BiosAlias {
    u32 ram_addr = 0;
    u32 target_key = 0;
};

struct BiosCopyRegion {
    std::string name;
    u32 rom_lo = 0, rom_hi = 0, ram_lo = 0, runtime_base = 0;
    std::string dispatch_key;   // "ram" or "rom"
    bool kernel_bless = false;
};

struct BiosInstallSlot {
    u32 ram_addr = 0;
    u32 len = 16;
    std::string resume = "jalr";   // "jalr", "fallthrough" or "none"
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    u32 load_address = 0;
    u32 entry_pc = 0;
    u32 text_size = 0;
    std::string sha256;
    bool redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVector> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    u32 normalize_mask = 0x1FFFFFFF;
    std::vector<BiosCopyRegion> copies;
    std::vector<BiosInstallSlot> install_slots;
    u32 shell_entry_phys = 0;
    u32 deliver_event_ret = 0;
};

BiosProfile config_load_bios_profile(const std::filesystem::path& path);
