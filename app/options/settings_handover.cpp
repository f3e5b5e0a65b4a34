// The user settings over the game configuration, the clamps of the
// features mods own, and the environment's last word.
#include "app/options/config_handover.h"

#include "app/media/disc_choice.h"
#include "app/options/paths.h"
#include "app/options/prompt.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "config/game_config.h"
#include "config/settings.h"
#include "input/pads/pad.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace {
// Moves the unreadable file to the same name with .bad added and tells the player. The error-code
// form of rename is used so that a failed move does not throw; it only changes the text, which
// then names the original path.
void report_broken_settings(const std::filesystem::path& path) {
    const std::filesystem::path bad = path.string() + ".bad";
    std::error_code ec;
    // rename replaces an older copy in one step, so it is never lost
    // unless the new one takes its place.
    std::filesystem::rename(path, bad, ec);
    std::string text =
        "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run (renderer, BIOS/disc paths, "
        "everything).\n\n";
    text += ec ? "The broken file was left at:\n" + path.string() : "The broken file was preserved as:\n" + bad.string();
    text += "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a fresh "
            "settings.toml will be written).";
    host_show_error("Settings file ignored", text.c_str());
}

// A whole text (trailing blanks allowed) that strtod reads without a range
// error as a number above 0 and at most 8.
bool parse_fov_scale(const std::string& text, double* out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE) return false;
    while (*end == ' ' || *end == '\t') ++end;
    // Written as a negated range so that NaN, which fails the comparisons, is refused too. "1.5 "
    // gives 1.5, while "1.5x" and "9" are refused.
    if (*end || !(v > 0.0 && v <= 8.0)) return false;
    *out = v;
    return true;
}

// Settings first, environment second, so a good PSX_GTE_FOV_SCALE replaces the file's value. A bad
// value from either source is reported and leaves what was there: with 1.2 configured, 9 in the
// file and "1.5" in the environment the result is 1.5; with "abc" in the environment it stays 1.2.
void take_fov(RunOptions* o, const UserSettings& u, const StartupEnv& env) {
    if (u.fov_scale_set) {
        if (u.fov_scale > 0.0 && u.fov_scale <= 8.0)
            o->fov_scale = u.fov_scale;
        else
            std::fprintf(stderr, "corvane: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                         u.fov_scale);
    }
    if (const std::string* v = env.get("PSX_GTE_FOV_SCALE")) {
        double scale = 0.0;
        if (parse_fov_scale(*v, &scale))
            o->fov_scale = scale;
        else
            std::fprintf(stderr, "corvane: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n",
                         v->c_str());
    }
}

// An unset key keeps the current code, but a set key with an invalid code falls to the built-in
// default, not to the current one. With the rewind code at 5, a settings value of 50 gives 1272,
// since 27 to 99 lies outside the valid ranges.
i32 valid_hotkey(bool set, i32 code, i32 current, i32 fallback) {
    if (!set) return current;
    return host_hotkey_code_valid(code) ? code : fallback;
}

void take_hotkeys(RunOptions* o, const UserSettings& u) {
    o->hotkey_rewind = valid_hotkey(u.rewind_pad_set, u.rewind_pad, o->hotkey_rewind, HOTKEY_DEFAULT_REWIND);
    o->hotkey_save_state_menu = valid_hotkey(u.save_state_menu_pad_set, u.save_state_menu_pad,
                                             o->hotkey_save_state_menu, HOTKEY_DEFAULT_SAVE_STATE_MENU);
    o->hotkey_fast_forward =
        valid_hotkey(u.fast_forward_pad_set, u.fast_forward_pad, o->hotkey_fast_forward, HOTKEY_DEFAULT_FAST_FORWARD);
    o->hotkey_fast_forward_toggle = valid_hotkey(u.fast_forward_toggle_pad_set, u.fast_forward_toggle_pad,
                                                 o->hotkey_fast_forward_toggle, HOTKEY_DEFAULT_FAST_FORWARD_TOGGLE);
}

// Copies a value only when its set flag is true, so an absent setting cannot overwrite the game
// configuration. T is deduced from both arguments, so the two fields must have the same type to
// compile.
template <class T>
void take(T* field, bool set, const T& value) {
    if (set) *field = value;
}

void take_video(RunOptions* o, const UserSettings& u, const GameConfig* g) {
    if (u.renderer_set) {
        o->renderer = u.renderer;
        // Vulkan needs the game's offer; with no game configuration there is none, so a null g
        // also ends at OpenGL.
        if (u.renderer == 2 && !(g && g->runtime.offer_vulkan)) {
            std::printf("corvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
            o->renderer = 1;
        }
    }
    // This is a whole scale and goes to requested_scale, not to the thousandths in o->supersample.
    // If the configured lines stayed nonzero, host_compute_internal_scale would use them and
    // replace the player's scale.
    if (u.supersampling_set) {
        // The player's own scale wins over a resolution the game configured.
        o->requested_scale = u.supersampling;
        o->internal_resolution = 0;
    }
    // Must come after the reset above, so that a resolution in the same settings file is put back
    // and wins over the scale. Scale 2 and 1080 lines together leave requested_scale at 2 and
    // internal_resolution at 1080, and the scale is then computed from the 1080.
    take(&o->internal_resolution, u.internal_resolution_set, u.internal_resolution);
    take(&o->dynamic_resolution, u.dynamic_resolution_set, u.dynamic_resolution);
    take(&o->dynamic_resolution_min, u.dynamic_resolution_min_set, u.dynamic_resolution_min);
    take(&o->window_width, u.window_width_set, u.window_width);
    take(&o->antialiasing, u.antialiasing_set, u.antialiasing);
    take(&o->texture_filter, u.texture_filtering_set, u.texture_filtering);
    take(&o->fmv_filter, u.fmv_filter_set, u.fmv_filter);
    take(&o->geometry_correction, u.geometry_correction_set, u.geometry_correction);
    take(&o->perspective_texturing, u.perspective_texturing_set, u.perspective_texturing);
    take(&o->screen_model, u.crt_filter_set, u.crt_filter);
    take(&o->scanlines, u.scanlines_set, u.scanlines);
    take(&o->scanline_strength, u.scanline_strength_set, u.scanline_strength);
    take(&o->auto_skip_fmv, u.auto_skip_fmv_set, u.auto_skip_fmv);
    take(&o->spu_hq, u.spu_hq_set, u.spu_hq);
    take(&o->rewind, u.rewind_set, u.rewind);
    take(&o->rewind_depth, u.rewind_depth_set, u.rewind_depth);
    take(&o->rewind_interval, u.rewind_interval_set, u.rewind_interval);
    take(&o->audio_frequency, u.frequency_set, u.frequency);
}

void take_paths(RunOptions* o, const UserSettings& u, const GameConfig* g, const HandoverCli& cli) {
    // A BIOS or disc named on the command line is not replaced by the settings, and an empty path
    // in the file counts as not given.
    if (!cli.bios_given && u.bios_path_set && !u.bios_path.empty()) {
        o->bios_path = host_resolve_beside_executable(cli.program, u.bios_path.string()).string();
        o->bios_given = true;
    }
    if (!cli.disc_given && u.disc_path_set && !u.disc_path.empty())
        o->configured_disc = host_resolve_beside_executable(cli.program, u.disc_path.string()).string();
    // Starts from 1 again, so a number already in the record does not survive. The list call comes
    // after the number and the disc path are settled because it takes both by pointer and may
    // change them.
    o->disc_number = 1;
    o->disc_number_set = u.disc_selected_set;
    if (u.disc_selected_set) o->disc_number = u.disc_selected;
    std::vector<std::string> list;
    if (g)
        for (const std::filesystem::path& d : g->discs) list.push_back(d.string());
    host_apply_disc_list(list, cli.disc_given, &o->disc_number, o->disc_number_set, &o->configured_disc);
    if (u.memcard_dir_set) o->state_dir = host_resolve_beside_executable(cli.program, u.memcard_dir.string()).string();
    if (u.memcard_card1_set) o->card_path[0] = host_resolve_beside_executable(cli.program, u.memcard_card1.string()).string();
    if (u.memcard_card2_set) o->card_path[1] = host_resolve_beside_executable(cli.program, u.memcard_card2.string()).string();
    take(&o->card_enabled[0], u.memcard_enable1_set, u.memcard_enable1);
    take(&o->card_enabled[1], u.memcard_enable2_set, u.memcard_enable2);
}

void take_controller(RunOptions* o, const UserSettings& u) {
    if (u.multitap_analog_set) {
        o->multitap_analog = u.multitap_analog;
        pad_set_multitap_analog(u.multitap_analog);
    }
    take(&o->language, u.language_set, u.language);
    for (int p = 0; p < 2; ++p) {
        if (u.pad_device_set[p]) {
            o->pad_device[p] = u.pad_device[p];
            o->pad_device_set[p] = true;
        }
        take(&o->pad_mode[p], u.pad_mode_set[p], u.pad_mode[p]);
        take(&o->pad_deadzone[p], u.pad_deadzone_set[p], u.pad_deadzone[p]);
    }
    take(&o->global_deadzone, u.deadzone_set, u.deadzone);
}
}  // namespace

// A good file gives its values. A syntax error comes back as parse_failed, not as an exception,
// and has the file moved aside. An exception gives a default record and leaves the file where it
// is.
UserSettings host_load_user_settings(const std::filesystem::path& path) {
    UserSettings u;
    try {
        u = config_load_settings_toml(path);
    } catch (const std::exception& e) {
        // Valid TOML of the wrong shape (a section that is not a table): the
        // file is left alone, its values are not used.
        std::fprintf(stderr, "corvane: settings.toml ignored: %s\n", e.what());
        return UserSettings();
    }
    if (u.parse_failed) report_broken_settings(path);
    return u;
}

void host_take_user_settings(RunOptions* o, const UserSettings& u, const GameConfig* g, const StartupEnv& env,
                             const HandoverCli& cli) {
    take_video(o, u, g);
    take_hotkeys(o, u);
    take_fov(o, u, env);
    if (u.turbo_loads_set && u.turbo_loads)
        std::printf("corvane: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    take(&o->fast_boot, u.fast_boot_set, u.fast_boot);
    take(&o->bios_hle, u.bios_hle_set, u.bios_hle);
    take(&o->fullscreen, u.fullscreen_set, u.fullscreen);
    // Both halves are taken together, so a ratio never mixes the file's width with the
    // configuration's height.
    if (u.aspect_ratio_set) {
        o->aspect_w = u.aspect_w;
        o->aspect_h = u.aspect_h;
    }
    take_paths(o, u, g, cli);
    take_controller(o, u);
    take(&o->low_latency_input, u.low_latency_input_set, u.low_latency_input);
    take(&o->render_thread, u.render_thread_set, u.render_thread);
    take(&o->present_thread, u.present_thread_set, u.present_thread);
    take(&o->frame_generation, u.frame_generation_set, u.frame_generation);
    take(&o->vsync, u.vsync_set, u.vsync);
    take(&o->frame_interpolation, u.frame_interpolation_set, u.frame_interpolation);
    take(&o->frame_interpolation_fps, u.frame_interpolation_fps_set, u.frame_interpolation_fps);
    // Has to follow take_controller, whose pad modes it replaces: in a locked game the settings
    // cannot choose the mode. Both ports get the configuration's modes, or 1 when it gives none.
    // Two ports at mode 2 also switch multitap analog off, in the record and in the pad layer,
    // whatever the settings said.
    if (g && g->runtime.lock_mode) {
        o->pad_mode[0] = g->runtime.pad_modes_set ? g->runtime.p1_pad_mode : 1;
        o->pad_mode[1] = g->runtime.pad_modes_set ? g->runtime.p2_pad_mode : 1;
        if (o->pad_mode[0] == 2 && o->pad_mode[1] == 2) {
            o->multitap_analog = false;
            pad_set_multitap_analog(false);
        }
    }
}

// Undoes what was set for features that mods own, with a message only when there was something to
// undo. Running it after host_take_env_overrides would also wipe frame interpolation set by the
// environment.
void host_clamp_mod_owned(RunOptions* o) {
    if (o->auto_skip_fmv) {
        std::printf("corvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        o->auto_skip_fmv = false;
    }
    if (o->load_acceleration) {
        std::printf("corvane: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        o->load_acceleration = false;
    }
    if (o->frame_interpolation || o->frame_interpolation_fps != 0) {
        std::printf("corvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        o->frame_interpolation = false;
        o->frame_interpolation_fps = 0;
    }
    // Cross-multiplied to compare the ratios without division: 8:6 gives 24 and 24 and stays as
    // written, 16:9 gives 48 and 36 and becomes 4:3.
    if (o->aspect_w * 3 != o->aspect_h * 4) {
        std::printf("corvane: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", o->aspect_w,
                    o->aspect_h);
        o->aspect_w = 4;
        o->aspect_h = 3;
    }
}

void host_take_env_overrides(RunOptions* o, const StartupEnv& env) {
    if (env.is_set("PSX_LOW_LATENCY_INPUT")) o->low_latency_input = env.integer("PSX_LOW_LATENCY_INPUT", 0) != 0;
    if (env.is_set("PSX_VSYNC")) o->vsync = env.integer("PSX_VSYNC", o->vsync);
    if (env.is_set("PSX_SMOOTH_60FPS")) o->smooth_60fps = env.integer("PSX_SMOOTH_60FPS", 0) != 0;
    if (env.is_set("PSX_FRAME_INTERPOLATION"))
        o->frame_interpolation = env.integer("PSX_FRAME_INTERPOLATION", 0) != 0;
    if (env.is_set("PSX_FRAME_INTERPOLATION_FPS")) {
        const int fps = env.integer("PSX_FRAME_INTERPOLATION_FPS", 0);
        // Negative rates and those from 1 to 89 are dropped and the earlier value stays: 60
        // changes nothing, while 120 and 0 are stored.
        if (fps == 0 || fps >= 90) o->frame_interpolation_fps = fps;
    }
}
