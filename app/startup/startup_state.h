// What main owns for the whole run, and the start-up phases that fill it.
// Every phase prints its own failure message and answers false; main then
// returns 1 and nothing later runs. The option values the phases settle
// live in the process-wide run options (app/options/run_options.h).
#pragma once
#include "app/options/cmdline.h"
#include "app/startup/startup_env.h"
#include "config/game_config.h"
#include "savestate/netplay.h"

#include <filesystem>
#include <optional>
#include <string>

struct RunOptions;

struct StartupState {
    int argc = 0;
    char** argv = nullptr;
    const char* program = nullptr;  // argv[0], may be null
    CmdLine cmd;
    NetplaySettings net;
    StartupEnv env;                 // the settings variables, read once

    std::filesystem::path game_config_path;  // empty: no game configuration
    std::optional<GameConfig> game;

    std::string disc_path;                   // chosen disc, empty for none
    std::string mount_path;                  // what the drive mounts for it
    std::string bios_path;                   // chosen BIOS image
};

bool startup_load_configuration(StartupState* s);   // game.toml, settings.toml, the writable-state directory
bool startup_start_mod_runtime(StartupState* s);    // never fails the run
void startup_native_bootstrap(StartupState* s);     // only with the overlay cache on; never fails the run
bool startup_choose_disc(StartupState* s);
bool startup_launch_mods(StartupState* s);
void startup_reset_run_state(StartupState* s);
bool startup_choose_and_load_bios(StartupState* s);
bool startup_choose_renderer(StartupState* s);
bool startup_devices_and_frontend(StartupState* s);   // devices, then the front end below
bool startup_frontend(StartupState* s);               // headless set-up, or SDL, audio and the window
bool startup_present(StartupState* s);                // OpenGL or the software present path, packs, buffers
// The texture-pack session of PS1_OSTRAND_HD_TEXTURE_ROOT and the OSTRAND_RENDERER line (headless runs too).
void startup_texture_packs(const StartupState& s);
void startup_fill_players(const StartupState& s);   // the two player slots from the settings
void startup_setup_pads(const StartupState& s);     // both pad ports from the players (after sio_reset)
void startup_load_input(const StartupState& s);     // mapping files, deadzones, port-ini player keys
// Both players' deadzones and the global one from the settings: a negative
// value takes the configured deadzone (3277 when that is unset too), each
// at most 32767; player 1's becomes the global deadzone.
void startup_hand_over_deadzones(const RunOptions& o);
void startup_setup_hotkeys(const StartupState& s);  // the host key map (config.ini) and the fullscreen preference
int startup_run_guest(StartupState* s);             // the exit code
