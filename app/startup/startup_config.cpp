// Configuration hand-over as a start-up phase: which game.toml, loading it,
// settings.toml over it, the environment, the writable-state directory and
// the persisted game options.
#include "app/options/config_handover.h"
#include "app/options/paths.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "config/settings.h"
#include "config/game_options.h"
#include "config/persistent_options.h"
#include "mod_runtime/modrt_launch.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <vector>

// The program's own default game: demo/game.toml, which the build writes
// beside the executable. It is played when no game and no disc is named.
static fs::path default_game_config_path(const StartupState& s) {
    if (s.cmd.disc_path) return fs::path();
    const fs::path path = host_get_executable_dir(s.program) / "demo" / "game.toml";
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return fs::path();
    std::printf("corvane: default game: %s\n", path.string().c_str());
    return path;
}

// How the game configuration was found: the message of a file that does
// not load names the way, so a file the search found is not blamed on an
// option the user never gave.
enum class GameSource { OPTION, FOUND, DEFAULT };
static GameSource s_game_source = GameSource::OPTION;

// --game: an absolute path as given; a relative one searched beside the
// executable and its ancestors (the given text when nothing is found).
// Without --game: game.toml wherever the same search finds one (said, since
// it may lie in any folder above the program), else the default game.
static fs::path game_config_path(const StartupState& s) {
    s_game_source = GameSource::OPTION;
    if (!s.cmd.game_path) {
        fs::path found = host_resolve_setting_path("game.toml", s.program);
        if (found.empty()) {
            s_game_source = GameSource::DEFAULT;
            return default_game_config_path(s);
        }
        s_game_source = GameSource::FOUND;
        std::printf("corvane: using game.toml found at %s\n", found.string().c_str());
        return found;
    }
    fs::path given(*s.cmd.game_path);
    if (given.is_absolute()) return given;
    fs::path found = host_resolve_setting_path(*s.cmd.game_path, s.program);
    return found.empty() ? given : found;
}

static bool load_game_config(StartupState* s) {
    try {
        s->game = config_load_game_toml(s->game_config_path);
        host_take_game_config(&host_run_options(), *s->game, s->game_config_path, s->env);
    } catch (const std::exception& e) {
        const char* how = s_game_source == GameSource::FOUND     ? "game.toml found at"
                          : s_game_source == GameSource::DEFAULT ? "the default game"
                                                                 : "--game";
        std::fprintf(stderr, "corvane: failed to load %s %s: %s\n", how, s->game_config_path.string().c_str(), e.what());
        return false;
    }
    return true;
}

// --memcard-dir: relative to the executable's directory (not the working
// directory), created with its parents.
static bool apply_memcard_dir_option(StartupState* s) {
    fs::path dir(*s->cmd.memcard_dir);
    if (!dir.is_absolute()) dir = host_get_executable_dir(s->program) / dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "corvane: cannot create --memcard-dir %s: %s\n", dir.string().c_str(), ec.message().c_str());
        return false;
    }
    RunOptions& o = host_run_options();
    o.state_dir = dir.string();
    o.card_path[0].clear();
    o.card_path[1].clear();
    std::printf("corvane: CLI writable-state directory = %s\n", dir.string().c_str());
    return true;
}

// game_options.toml beside game.toml names the options whose values are
// kept in "<state dir>/<game id>.options" across runs. A broken list, or an
// id that is not a plain file name, leaves the run without persisted
// options.
static void arm_game_options(const StartupState& s) {
    if (!s.game) return;
    std::vector<GameOptionSpec> list;
    try {
        list = config_load_game_options(s.game_config_path.parent_path() / "game_options.toml");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (list.empty()) return;
    std::string name;
    if (!config_persistent_options_file_name(s.game->id, &name)) {
        std::fprintf(stderr, "corvane: game options not persisted: [game] id '%s' is not a plain file name\n",
                     s.game->id.c_str());
        return;
    }
    const std::string path = (fs::path(host_run_options().state_dir) / name).string();
    config_arm_persistent_options(list, path);
    std::printf("corvane: game options persistence armed (%d field(s)) -> %s\n", (int)list.size(), path.c_str());
}

bool startup_load_configuration(StartupState* s) {
    RunOptions& o = host_run_options();
    o = RunOptions();
    o.bios_path = s->cmd.bios_path;
    o.bios_given = s->cmd.bios_given;
    s->game_config_path = game_config_path(*s);
    if (!s->game_config_path.empty()) {
        if (!load_game_config(s)) return false;
    } else {
        host_take_no_game_config(&o);
    }
    if (s->game && !s->game->name.empty()) o.display_name = s->game->name;

    const UserSettings settings = host_load_user_settings(host_get_executable_dir(s->program) / "settings.toml");
    HandoverCli cli;
    cli.bios_given = s->cmd.bios_given;
    cli.disc_given = s->cmd.disc_path.has_value();
    cli.program = s->program;
    host_take_user_settings(&o, settings, s->game ? &*s->game : nullptr, s->env, cli);
    host_clamp_mod_owned(&o);
    host_take_env_overrides(&o, s->env);

    if (s->cmd.memcard_dir && !apply_memcard_dir_option(s)) return false;
    if (o.state_dir.empty()) o.state_dir = host_get_executable_dir(s->program).string();
    arm_game_options(*s);
    return true;
}
