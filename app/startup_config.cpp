// Configuration hand-over, the part start-up needs before the disc and BIOS
// choice: which game.toml, loading it, the display name and the
// writable-state directory.
#include "app/paths.h"
#include "app/startup_state.h"
#include "mod_runtime/modrt_launch.h"

#include <cstdio>
#include <exception>
#include <system_error>

// --game: an absolute path as given; a relative one searched beside the
// executable and its ancestors (the given text when nothing is found).
// Without --game: game.toml wherever the same search finds one.
static fs::path game_config_path(const StartupState& s) {
    if (!s.cmd.game_path) return host_resolve_setting_path("game.toml", s.program);
    fs::path given(*s.cmd.game_path);
    if (given.is_absolute()) return given;
    fs::path found = host_resolve_setting_path(*s.cmd.game_path, s.program);
    return found.empty() ? given : found;
}

static bool load_game_config(StartupState* s) {
    try {
        s->game = config_load_game_toml(s->game_config_path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: failed to load --game %s: %s\n", s->game_config_path.string().c_str(), e.what());
        return false;
    }
    const GameConfig& g = *s->game;
    const RuntimeOptions& rt = g.runtime;
    if (rt.memcard_dir_set) s->state_dir = rt.memcard_dir;
    if (rt.window_title_set) s->window_title = rt.window_title;
    s->language = rt.language;
    xlate_init(s->game_config_path.parent_path().string(), s->language);
    s->renderer = rt.renderer;
    s->requested_scale = rt.supersampling;
    std::printf("corvane: loaded game config %s (%s, %s)\n", s->game_config_path.string().c_str(), g.name.c_str(),
                g.id.c_str());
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
    s->state_dir = dir;
    std::printf("corvane: CLI writable-state directory = %s\n", dir.string().c_str());
    return true;
}

bool startup_load_configuration(StartupState* s) {
    s->game_config_path = game_config_path(*s);
    if (!s->game_config_path.empty() && !load_game_config(s)) return false;
    if (s->game && !s->game->name.empty()) s->display_name = s->game->name;
    if (s->cmd.memcard_dir && !apply_memcard_dir_option(s)) return false;
    if (s->state_dir.empty()) s->state_dir = host_get_executable_dir(s->program);
    return true;
}
