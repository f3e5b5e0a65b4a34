// game_options.toml with the persistent options file it names the fields
// of. Input: the length of game_options.toml (16 bits), its text, then the
// options file. The options are loaded, the file read into the table, the
// table written back from guest memory and read again: a field with a
// plain name whose value in memory is in its range reads back that value.
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "config/game_options.h"
#include "config/persistent_options.h"
#include "core/bus/memory.h"
#include "fuzz/fuzz_guest.h"
#include "fuzz/fuzz_support.h"

namespace {

bool plain_name(const std::string& name) {
    if (name.empty() || name.size() > 31 || name[0] == '#') return false;
    for (unsigned char c : name)
        if (c < 0x21 || c == '=' || c == 0x7F) return false;
    return name != "format_version";
}

// The file holds what the exit handler writes from guest memory now.
bool written_from_memory(const std::string& path, const std::vector<GameOptionSpec>& specs) {
    std::string want = "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";
    for (size_t i = 0; i < specs.size() && i < (size_t)PERSISTENT_OPTIONS_MAX; ++i) {
        u32 v = mem_read8(specs[i].addr) & 0xFF;
        if (specs[i].size == 2) v |= (mem_read8(specs[i].addr + 1) & 0xFF) << 8;
        const std::string name = specs[i].name.empty() ? "f" : specs[i].name.substr(0, 31);
        want += name + "=" + std::to_string(v) + "\n";
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string got(want.size() + 1, '\0');
    const size_t n = std::fread(&got[0], 1, got.size(), f);
    std::fclose(f);
    got.resize(n);
    return got == want;
}

}  // namespace

int fuzz_game_options(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t length = (size_t)(data[0] | data[1] << 8) < size - 2 ? (size_t)(data[0] | data[1] << 8) : size - 2;
    const std::string toml = fuzz_write_file("game_options.toml", data + 2, length);
    const std::string options = fuzz_write_file("game.options", data + 2 + length, size - 2 - length);
    std::vector<GameOptionSpec> specs;
    try {
        specs = config_load_game_options(toml);
    } catch (const std::exception&) {
        return 0;   // refusals are the loader's answer to bad input
    }
    fuzz_guest_machine();   // the guest memory the values are kept in
    config_arm_persistent_options(specs, options);
    for (const GameOptionSpec& s : specs) {
        const u32 v = config_persistent_option_value(s.addr, 0);
        mem_write8(s.addr, v);   // start-up puts the kept values into the game's memory
        if (s.size == 2) mem_write8(s.addr + 1, v >> 8);
    }
    config_save_persistent_options();
    if (!written_from_memory(options, specs)) return 0;   // the table chose to leave the file
    config_arm_persistent_options(specs, options);
    // Fields the table holds (the first 32) whose name and address no other
    // field shares, in RAM, with a plain name.
    std::multiset<std::string> seen_names;
    std::multiset<u32> seen_addrs;
    const size_t count = specs.size() < (size_t)PERSISTENT_OPTIONS_MAX ? specs.size() : (size_t)PERSISTENT_OPTIONS_MAX;
    for (size_t i = 0; i < count; ++i) {
        seen_names.insert(specs[i].name);
        for (u32 b = 0; b < (u32)specs[i].size; ++b) seen_addrs.insert((specs[i].addr + b) & 0x1FFFFFFFu);
    }
    for (size_t i = 0; i < count; ++i) {
        const GameOptionSpec& s = specs[i];
        const u32 phys = s.addr & 0x1FFFFFFFu;
        if (!plain_name(s.name) || seen_names.count(s.name) != 1 || phys + 2 > mem_get_ram_size()) continue;
        if (seen_addrs.count(phys) != 1 || (s.size == 2 && seen_addrs.count(phys + 1) != 1)) continue;
        u32 in_memory = mem_read8(s.addr);
        if (s.size == 2) in_memory |= mem_read8(s.addr + 1) << 8;
        // The table holds the range as 32-bit numbers.
        if (s.range_set && ((i32)in_memory < (i32)s.min || (i32)in_memory > (i32)s.max)) continue;
        const u32 kept = config_persistent_option_value(s.addr, in_memory ^ 1);
        if (kept != in_memory) fuzz_fail("a persistent option does not read back");
    }
    return 0;
}
