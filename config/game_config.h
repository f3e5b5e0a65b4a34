// game.toml: the description of the one game this build runs. The loader
// reads and checks the whole file and returns a plain record; the first
// violation throws (std::exception derivatives) and no record is returned.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_options.h"
#include "platform/types.h"

constexpr u32 CONFIG_DEFAULT_STACK_BASE = 0x801FFFF0;

struct GameConfig {
    // Source
    std::filesystem::path config_path;    // absolute
    std::filesystem::path project_root;   // relative paths in the file resolve here

    // [game] (or [program]): identity, executable image, disc identity
    std::string name;
    std::string id;
    std::string region;
    i32 players = 1;
    std::filesystem::path exe_path;
    u32 load_address = 0;
    u32 entry_pc = 0;
    u32 text_size = 0;
    u32 stack_base = CONFIG_DEFAULT_STACK_BASE;
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool disc_crc_set = false;
    u32 disc_crc = 0;
    std::string disc_sha1;   // lower case

    // [netplay]: content requirements and the split local viewport
    bool require_cue = false;
    i32 required_tracks = 0;
    bool required_leadout_lba_set = false;
    i32 required_leadout_lba = 0;
    std::string required_disc_fp;                // lower case
    std::vector<std::string> required_disc_fps;  // lower case
    std::string local_viewport;                  // "" or "vertical_split"
    std::string local_viewport_aspect;           // "", "16:9", "21:9", "fixed", "adaptive"
    std::string local_viewport_renderer;         // "", "native_wide", "projection"
    std::vector<u32> local_viewport_width_sites; // as written, at most 16
    u32 local_viewport_state_addr = 0;
    std::vector<u32> local_viewport_state_values;
    bool content_negotiation = false;

    RuntimeOptions runtime;
};

GameConfig config_load_game_toml(const std::filesystem::path& path);
