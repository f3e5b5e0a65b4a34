// Configuration hand-over: the values of game.toml, settings.toml and the
// environment copied into the run options and the module setters, in the
// order that makes the precedence come out right: game configuration, then
// each user setting present in settings.toml, then the mod-owned clamps,
// then the environment. The command line is applied by the caller.
//
// Every function prints the notices of the values it refuses and keeps the
// value that was in force; none fails the run.
#pragma once
#include <filesystem>
#include <string>

struct GameConfig;
struct UserSettings;
struct StartupEnv;
struct RunOptions;

// The game configuration's values and the module set-up that depends only
// on them (translation, guest clock sites and divisor, idle skip, overlay
// region, controller switches). `config_path` is the game.toml path.
void host_take_game_config(RunOptions* o, const GameConfig& g, const std::filesystem::path& config_path,
                           const StartupEnv& env);
// The values that stand without any game configuration.
void host_take_no_game_config(RunOptions* o);

// What the command line already decided, so the settings leave it alone.
struct HandoverCli {
    bool bios_given = false;
    bool disc_given = false;
    const char* program = nullptr;   // for paths beside the executable
};
// Each value present in settings.toml over what the game configuration
// gave. `g` may be null (no game configuration).
void host_take_user_settings(RunOptions* o, const UserSettings& u, const GameConfig* g, const StartupEnv& env,
                             const HandoverCli& cli);
// Features that only mods may switch on are switched off again.
void host_clamp_mod_owned(RunOptions* o);
// The environment's word on input latency, vsync and frame interpolation.
void host_take_env_overrides(RunOptions* o, const StartupEnv& env);

// settings.toml beside the executable. A file with a TOML syntax error is
// moved aside to "<name>.bad" (replacing an older one) and reported; the
// run then goes on with the defaults.
UserSettings host_load_user_settings(const std::filesystem::path& path);
