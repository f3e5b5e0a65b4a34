// Native-tier bootstrap: prepares the native compile tier once per launch,
// after the configuration files were read and before the disc is chosen.
// It places the overlay capture store, switches capture history, boots the
// native tier on the cache beside the executable, seeds the native-block
// list, and picks the compiler tier and the autocompile command, each with
// its environment override. Start-up runs it on a worker thread that it
// joins at once, so the bootstrap has its own stack; an exception in it is
// carried back and reported by start-up, which goes on without the tier.
#pragma once
#include "platform/types.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

// What start-up hands over, from the game configuration ([runtime] keys
// overlay_*) and the command line. The bootstrap changes none of it.
struct OverlayBootstrapArgs {
    std::vector<std::string> command_line;
    std::string exe_dir;                  // empty: the running executable's folder
    std::string project_root;             // relative settings resolve here
    std::string game_id;
    bool capture_history = false;
    std::string capture_persist_dir;
    u32 config_fingerprint = 0;           // of the translator-relevant lists
    std::vector<u32> native_block;        // guest addresses never run natively
    std::string backend;                  // empty: not configured
    std::string game_config_path;         // empty: none ("game.toml" in the command)
    bool autocompile_cmd_set = false;
    bool autocompile_cmd_tcc_set = false;
    std::string autocompile_cmd_tcc;
    std::string autocompile_cmd;
};

// The bootstrap itself. Throws std::runtime_error("overlay capture path
// exceeds runtime limit") when the capture store refuses both the chosen
// path and the one beside the executable; every other problem is reported
// and survived.
void overlay_bootstrap_run(const OverlayBootstrapArgs& args);

// The worker thread's block: the arguments and the slot an escaping
// exception is kept in for the thread that joins it.
struct OverlayBootstrapThread {
    OverlayBootstrapArgs args;
    std::exception_ptr failure;
};
void overlay_bootstrap_thread(OverlayBootstrapThread* block);

// The path of `text` when it is absolute, else base / text.
std::filesystem::path overlay_resolve_against(const std::filesystem::path& base, const std::string& text);
