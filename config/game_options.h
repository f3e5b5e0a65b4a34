// game_options.toml: the game's own option settings that live in guest RAM
// (one byte or one halfword each) and are kept across runs by the
// persistent game-options table. The loader throws (std::exception
// derivatives) on the first violation; its messages carry no file name.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

struct GameOptionSpec {
    std::string name;        // also the key of its line in the persisted file
    u32 addr = 0;            // guest address as written
    i32 size = 1;            // 1 or 2 bytes
    u32 init_store_pc = 0;   // the game's store of the initial value; 0 when absent (carried only)
    bool range_set = false;  // `max` was given
    s64 min = 0;
    s64 max = 0;
};

// The [[option]] entries in file order. An empty path, or a file that does
// not exist, gives an empty list without a message.
std::vector<GameOptionSpec> config_load_game_options(const std::filesystem::path& path);

// Fills the persistent game-options table with these options (each with
// its range when `max` was given) and reads the kept values from `path`.
void config_arm_persistent_options(const std::vector<GameOptionSpec>& options, const std::string& path);

// True when the MIPS instruction reads general register `reg` (1..31) as a
// source in an ALU operation: the immediate ALU group (ADDI..XORI) through
// rs; SLL/SRL/SRA through rt; SLLV/SRLV/SRAV, ADD..NOR, SLT and SLTU
// through rs or rt. Everything else (LUI, loads, stores, branches, jumps,
// multiply and divide, coprocessor words) is false.
bool config_insn_reads_register(u32 insn, u32 reg);
