/*
 * Carries a loaded game configuration into the run: values go into RunOptions, while others go
 * straight to the clock, widescreen, pad, memory and translation modules through their setters.
 * host_take_game_config drives the helpers, one per subject, and host_take_no_game_config supplies
 * the few defaults needed without a configuration. For idle skip, the cycle divisor and the
 * overlay floor, an environment variable is considered after the configured value and can replace
 * it. Many fields are written only when the configuration sets them, so RunOptions has to arrive
 * with its defaults in place.
 */
#include "app/options/config_handover.h"

#include "app/media/disc_choice.h"
#include "app/options/handover_internal.h"
#include "app/options/paths.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "app/startup/startup_values.h"
#include "config/game_config.h"
#include "config/settings.h"
#include "core/bus/code_validity.h"
#include "core/cpu/precise_slice.h"
#include "core/exc/scheduler.h"
#include "core/time/clock_scale.h"
#include "core/time/idle_skip.h"
#include "devices/gte_enhance.h"
#include "gpu/widescreen/widescreen.h"
#include "input/host/input_host.h"
#include "input/pads/pad.h"
#include "mod_runtime/modrt_launch.h"
#include "mod_runtime/translations/xlate.h"
#include "render_gl/gl_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Stands in for both pads when no deadzone is configured; global_deadzone is -1 in that case, so
// later code can still tell "not set" from a configured value.
constexpr i32 k_default_deadzone = 3277;

// Texts are compared exactly, and an aspect that is none of the listed names gives mode 0 without
// a message.
void take_split_view(RunOptions* o, const GameConfig& g) {
    o->vertical_split = g.local_viewport == "vertical_split";
    const std::string& a = g.local_viewport_aspect;
    o->split_aspect_mode = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "fixed" ? 4 : a == "adaptive" ? 3 : 0;
    o->split_projection = g.local_viewport_renderer == "projection";
    // Native wide is used for a vertical split only when the projection renderer is not chosen, so
    // both fields must be filled before this call.
    ws_set_split_native_wide(o->vertical_split && !o->split_projection);
    ws_set_local_viewport_state(g.local_viewport_state_addr, g.local_viewport_state_values.data(),
                                (i32)g.local_viewport_state_values.size());
}

// Converts the configured paths to plain strings and gathers the shared netplay requirements into
// one record. The tables have to be filled before a disc is chosen, since expected ids and
// requirements are looked up from them.
void fill_disc_tables(const GameConfig& g) {
    std::vector<std::string> discs, fingerprints;
    for (const std::filesystem::path& d : g.discs) discs.push_back(d.string());
    for (const std::string& fp : g.required_disc_fps) fingerprints.push_back(fp);
    DiscNetplayRequirements req;
    req.require_full_cue = g.require_cue;
    req.required_tracks = g.required_tracks;
    // The flag tells whether a lead-out was configured at all; the number in the next field is
    // copied either way and means nothing without it.
    req.require_leadout = g.required_leadout_lba_set;
    req.required_leadout = (u32)g.required_leadout_lba;
    req.required_toc_fingerprint = g.required_disc_fp;
    host_set_disc_tables(discs, g.disc_serials, fingerprints, req);
}

// Only reports: neither key changes an option. The three text pieces form "turbo_loads",
// "offer_turbo_loads" or "turbo_loads and offer_turbo_loads", depending on which keys are present.
void report_deprecated_turbo(const RuntimeOptions& rt) {
    if (!rt.turbo_loads_set && !rt.offer_turbo_loads_set) return;
    const char* first = rt.turbo_loads_set ? "turbo_loads" : "offer_turbo_loads";
    const char* joiner = rt.turbo_loads_set && rt.offer_turbo_loads_set ? " and " : "";
    const char* second = rt.turbo_loads_set && rt.offer_turbo_loads_set ? "offer_turbo_loads" : "";
    std::printf("corvane: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
                "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                first, joiner, second);
}

void take_idle_skip(RunOptions* o, const RuntimeOptions& rt, const StartupEnv& env) {
    const std::string* v = env.get("PSX_IDLE_SKIP");
    // The variable's mere presence overrides the configuration, and only a leading '1' enables the
    // skip. An empty value, "0" or "true" therefore turns it off even where the configuration has
    // it on.
    o->idle_skip = v ? (!v->empty() && (*v)[0] == '1') : rt.idle_skip;
    clock_set_idle_skip(o->idle_skip);
    std::printf("corvane: idle_skip %s%s\n", o->idle_skip ? "enabled" : "disabled", v ? " (environment override)" : "");
}

// A decimal value above 0, the whole text: the divisor from the environment.
bool parse_divisor(const std::string& text, u32* out) {
    // strtoul would accept leading blanks and a sign, and would turn "-1" into a huge positive
    // number; asking for a digit first rules these out.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long n = std::strtoul(text.c_str(), &end, 10);
    // A non-zero *end means trailing text, as in "4x", and errno reports a number too large for
    // unsigned long. The last test matters where unsigned long has 64 bits: 4294967296 would
    // otherwise be cut to 0 when stored as u32.
    if (errno || *end || n == 0 || n > 0xFFFFFFFFul) return false;
    *out = (u32)n;
    return true;
}

// Sets how many guest cycles an instruction is charged, as a divisor, with the RAM conditions
// attached to it. The old conditions are cleared before the configured gates are added, so a
// second handover does not pile its gates onto those of the first.
void take_cycle_divisor(const RuntimeOptions& rt, const StartupEnv& env) {
    clock_set_divisor_needs_enable(rt.guest_cycle_scale_gated);
    clock_clear_divisor_conditions();
    clock_set_condition_reader(host_read_guest_le);
    for (const CycleScaleGate& gate : rt.guest_cycle_scale_gates)
        clock_add_divisor_condition(gate.addr, gate.size, gate.value, gate.mask);
    u32 divisor = rt.guest_cycle_scale;
    if (const std::string* v = env.get("PSX_GUEST_CYCLE_SCALE")) {
        u32 n = 0;
        // A text that does not parse leaves the configured divisor in force, without a message.
        if (parse_divisor(*v, &n)) divisor = n;
    }
    clock_set_divisor(divisor);
    // Read back so that the message shows the divisor the clock holds, not the one asked for. A
    // divisor of 1 charges full cycles and is not reported.
    divisor = clock_get_divisor();
    if (divisor != 1)
        std::fprintf(stderr, "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     divisor, rt.guest_cycle_scale_gates.empty() ? "" : ", RAM gate",
                     rt.guest_cycle_scale_gated ? ", mod gate" : "", divisor);
}

// The [widescreen] values: the switches the renderer and the rendering line
// need, the widescreen engine's settings in their fixed order, and the
// patch-site tables.
void take_widescreen(RunOptions* o, const GameConfig& g) {
    o->sprite_tags = g.sprite_anchor_addr != 0;   // tagging is off without an anchor
    o->sprite_anchor_addr = g.sprite_anchor_addr;
    o->hud_squash = g.hud_sprt_squash;
    ws_set_auto_ui_squash(g.auto_ui_squash);
    ws_set_auto_ui_in_place(g.auto_ui_anchor_in_place);
    ws_set_auto_ui_proportional(g.auto_ui_size_proportional);
    ws_set_full_2d(g.full_2d);
    ws_set_gte_game_mode(g.gte_game_mode);
    ws_set_precise_nclip(g.precise_nclip);
    ws_set_gameplay_state(g.gameplay_state_addr, g.gameplay_state_values.data(),
                          (i32)g.gameplay_state_values.size());
    o->native_wide = g.native_wide;
    ws_set_nw_hud_corners(g.nw_hud_corners);
    ws_set_nw_left_hud_packet_range(g.nw_left_hud_packet_lo, g.nw_left_hud_packet_hi);
    ws_set_nw_backdrop(g.nw_backdrop);
    ws_set_nw_flat_backdrop(g.nw_flat_backdrop);
    ws_set_nw_phase_backdrop(g.nw_phase_backdrop);
    ws_set_nw_textured_edges(g.nw_textured_edges, g.nw_textured_edge_scale);
    // Switched on for every configuration; unlike the calls around it, this does not depend on a
    // configured value.
    set_wide_fast(true);
    ws_set_clear_reveal(g.clear_reveal);
    ws_set_guard_pixels((i32)g.cull_guard_pixels);
    ws_set_activation_guard_pixels((i32)g.cull_activation_guard_pixels);
    // The clamps are handed over as four parallel arrays: position k in each belongs to the same
    // clamp, so every pass of the loop has to append to all four.
    std::vector<u32> address, expected, reg;
    std::vector<i32> max;
    for (const DrawDistanceClamp& c : g.draw_distance_clamps) {
        address.push_back(c.address);
        expected.push_back(c.expected);
        reg.push_back(c.reg);
        max.push_back(c.max);
    }
    // The arrays are local and end with this function, so the pointers are valid only for the
    // duration of the call.
    host_hand_over_draw_clamps(address.data(), expected.data(), reg.data(), max.data(), (i32)address.size());
    gte_set_widescreen_exempt_sites(nullptr, 0);
    host_hand_over_ws_sites(g);
}

// "rewind", "save_state_menu", "fast_forward" or "fast_forward_toggle" with
// a gamepad button name: that hotkey becomes a one-button chord.
void take_direct_shortcut(RunOptions* o, const RuntimeOptions& rt) {
    // With both keys absent there is nothing to report. One key without the other goes on and ends
    // in the message below.
    if (rt.direct_shortcut.empty() && rt.direct_shortcut_button.empty()) return;
    const int button = input_host().pad_button_from_string(rt.direct_shortcut_button.c_str());
    i32* target = rt.direct_shortcut == "rewind"                ? &o->hotkey_rewind
                  : rt.direct_shortcut == "save_state_menu"     ? &o->hotkey_save_state_menu
                  : rt.direct_shortcut == "fast_forward"        ? &o->hotkey_fast_forward
                  : rt.direct_shortcut == "fast_forward_toggle" ? &o->hotkey_fast_forward_toggle
                                                                : nullptr;
    // The range check has to come before the shift, which uses the button as its count. Button 3
    // becomes 1000 + (1 << 3) = 1008, and the highest one, 25, gives 33555432, which still fits an
    // i32. A refused shortcut leaves all four hotkeys as they were.
    if (!target || button < 0 || button > 25) {
        std::fprintf(stderr, "corvane: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     rt.direct_shortcut.c_str(), rt.direct_shortcut_button.c_str());
        return;
    }
    *target = 1000 + (i32)(1u << button);
}

// Fills the per-player pad options and passes the multitap and legacy settings to the pad module.
// Both modes hang on the single pad_modes_set flag, while each player's device has a flag of its
// own.
void take_controller(RunOptions* o, const RuntimeOptions& rt) {
    o->pad_mode[0] = rt.pad_modes_set ? rt.p1_pad_mode : 1;
    o->pad_mode[1] = rt.pad_modes_set ? rt.p2_pad_mode : 1;
    o->pad_device_set[0] = rt.p1_device_set;
    o->pad_device_set[1] = rt.p2_device_set;
    // An unset device is not copied, so the value already in RunOptions stays and pad_device_set
    // tells the two cases apart.
    if (rt.p1_device_set) o->pad_device[0] = rt.p1_device;
    if (rt.p2_device_set) o->pad_device[1] = rt.p2_device;
    const i32 dz = rt.deadzone_set ? rt.deadzone : k_default_deadzone;
    o->pad_deadzone[0] = o->pad_deadzone[1] = dz;
    // Both pads get a usable number above, but this field keeps the fact that nothing was
    // configured, as -1.
    o->global_deadzone = rt.deadzone_set ? rt.deadzone : -1;
    o->anti_deadzone_set = rt.anti_deadzone_set;
    o->anti_deadzone = rt.anti_deadzone_set ? rt.anti_deadzone : 0;
    o->lock_mode = rt.lock_mode;
    o->multitap_analog = rt.multitap_analog;
    // The second port is chosen only by an explicit 2; an absent port key and other numbers give
    // false.
    pad_set_multitap_port2(rt.multitap_port_set && rt.multitap_port == 2);
    pad_set_multitap_analog(rt.multitap_analog);
    pad_set_legacy_config(rt.legacy_pad_config);
    take_direct_shortcut(o, rt);
}

// The game's code region: where its text ends, overlays may load.
void take_overlay_region(RunOptions* o, const GameConfig& g, const StartupEnv& env) {
    // The mask drops the MIPS segment bits, so cached and uncached addresses compare as the same
    // physical one. With a load address of 0x80020000 and a text size of 0x30000, load is 0x20000
    // and text_end is 0x50000, which become text_image_lo and the floor.
    const u32 load = g.load_address & 0x1FFFFFFF;
    const u32 text_end = (g.load_address + g.text_size) & 0x1FFFFFFF;
    // A text end at or below 0x10000, as from a configuration without a text size, leaves the
    // default floor.
    if (text_end > 0x10000) o->overlay_region_floor = text_end;
    // Compared with the floor taken from the text, before the overrides below, so a configured or
    // environment floor does not change text_image_lo. A game loading at exactly 0x10000 keeps the
    // default here.
    if (load > 0x10000 && load < o->overlay_region_floor) o->text_image_lo = load;
    // An explicit floor replaces the text end even when it is lower. The limit is tested after
    // masking, so 0x80000000 counts as 0 and is ignored.
    if (g.runtime.overlay_region_floor_set && (g.runtime.overlay_region_floor & 0x1FFFFFFF) > 0xFFFF)
        o->overlay_region_floor = g.runtime.overlay_region_floor & 0x1FFFFFFF;
    if (const std::string* v = env.get("PSX_OVERLAY_REGION_FLOOR")) {
        if (!v->empty()) {
            // Base 0 lets the prefix choose: "0x9F000" and "651264" are the same floor, and a
            // leading 0 means octal. Text that is not a number yields 0 and fails the next test,
            // which keeps the earlier floor.
            const u32 floor = (u32)std::strtoul(v->c_str(), nullptr, 0) & 0x1FFFFFFF;
            if (floor > 0xFFFF) o->overlay_region_floor = floor;
        }
    }
    // Handed over only now, when both overrides have been considered, so the memory module and
    // RunOptions hold the same values.
    mem_set_overlay_region_floor(o->overlay_region_floor);
    mem_set_text_image_lo(o->text_image_lo);
    std::printf("corvane: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                o->overlay_region_floor, o->text_image_lo);
}

// Copies the settings as they are, without checking ranges or combinations.
void take_video_and_audio(RunOptions* o, const RuntimeOptions& rt) {
    o->renderer = rt.renderer;
    o->requested_scale = rt.supersampling;
    o->supersample = rt.supersample_milli;
    o->internal_resolution = rt.internal_resolution;
    o->reference_lines = rt.resolution_reference_lines;
    o->dynamic_resolution = rt.dynamic_resolution;
    o->dynamic_resolution_min = rt.dynamic_resolution_min;
    o->depth24_trailing_margin = rt.depth24_trailing_margin;
    // A width of zero or less counts as not configured and keeps the width already in RunOptions.
    if (rt.window_width > 0) o->window_width = rt.window_width;
    o->antialiasing = rt.antialiasing;
    o->antialiasing_mode = rt.antialiasing_mode;
    o->bloom = rt.bloom;
    o->post_shader = rt.post_shader.string();
    o->texture_filter = rt.texture_filtering;
    o->fmv_filter = rt.fmv_filter;
    o->geometry_correction = rt.geometry_correction;
    o->perspective_texturing = rt.perspective_texturing;
    o->cpu_tracking = rt.pgxp_cpu_mode;
    o->pgxp_tolerance = rt.pgxp_tolerance;
    o->pgxp_tolerance_set = rt.pgxp_tolerance_set;
    o->pgxp_position_fallback = rt.pgxp_position_fallback;
    o->pgxp_position_fallback_set = rt.pgxp_position_fallback_set;
    o->pgxp_preserve_projection = rt.pgxp_preserve_projection;
    o->pgxp_depth_buffer = rt.pgxp_depth_buffer;
    o->pgxp_color_correction = rt.pgxp_color_correction;
    o->pgxp_seam = rt.pgxp_seam;
    o->pgxp_depth_threshold = rt.pgxp_depth_threshold;
    o->pgxp_mod_only = rt.pgxp_mod_only;
    o->fmv_chroma = rt.fmv_chroma_smoothing;
    o->texture_lod = rt.texture_lod;
    o->anisotropy = rt.anisotropic_filtering;
    o->accurate_blending = rt.accurate_blending;
    o->dithering = rt.dithering;
    o->render_thread = rt.render_thread;
    o->present_thread = rt.present_thread;
    o->frame_generation = rt.frame_generation;
    o->frame_generation_method = rt.frame_generation_method;
    o->low_latency_input = rt.low_latency_input;
    o->vsync = rt.vsync;
    o->frame_interpolation = rt.frame_interpolation;
    o->frame_interpolation_fps = rt.frame_interpolation_fps;
    o->screen_model = rt.crt_filter;
    o->scanlines = rt.scanlines;
    o->scanline_strength = rt.scanline_strength;
    o->aspect_w = rt.aspect_w;
    o->aspect_h = rt.aspect_h;
    o->auto_skip_fmv = rt.auto_skip_fmv;
    o->audio_buffer_ms = rt.audio_buffer_ms;
    o->spu_hq = rt.spu_hq;
}
}  // namespace

// The counterpart for a run without a game configuration. Pad modes and deadzones get the same
// values that a configuration leaving those keys out would give. No module setter is called, so
// the modules keep their own state.
void host_take_no_game_config(RunOptions* o) {
    o->global_deadzone = -1;
    o->pad_deadzone[0] = o->pad_deadzone[1] = k_default_deadzone;
    o->pad_mode[0] = o->pad_mode[1] = 1;
    o->entry_pc = 0;
    o->audio_buffer_ms = 180;
}

// Runs once the configuration has been loaded. Most steps are independent, but the language must
// be stored before the translations are started, and the disc tables must be filled before the
// disc is chosen. The configuration is only read, and nothing here reports failure to the caller:
// values that are refused are printed or passed over.
void host_take_game_config(RunOptions* o, const GameConfig& g, const std::filesystem::path& config_path,
                           const StartupEnv& env) {
    const RuntimeOptions& rt = g.runtime;
    o->game_id = g.id;
    // The run knows one or two players: a configured 4 becomes 2, and 0 becomes 1.
    o->players = g.players > 1 ? 2 : 1;
    // The first listed disc is the starting choice; an empty list leaves the field as it was.
    if (!g.discs.empty()) o->configured_disc = g.discs.front().string();
    take_split_view(o, g);
    modrt_set_host_flag(g.content_negotiation);
    fill_disc_tables(g);
    // The configured memory card folder becomes the run's state folder; without the key the
    // default stays.
    if (rt.memcard_dir_set) o->state_dir = rt.memcard_dir.string();
    if (rt.window_title_set) {
        o->window_title = rt.window_title;
        o->window_title_set = true;
    }
    o->language = rt.language;
    // The translations folder lies beside the program, not beside game.toml.
    xlate_init(host_base_dir_string().c_str(), o->language.c_str());
    // An unset speed is passed on as an empty text and an unset budget as 0, so these two fields
    // are overwritten even when their keys are absent.
    o->disc_speed = rt.disc_speed_set ? rt.disc_speed : std::string();
    o->instant_budget = rt.instant_max_per_frame_set ? rt.instant_max_per_frame : 0;
    o->warm_cd_routes = rt.warm_cd_routes;
    report_deprecated_turbo(rt);
    if (rt.turbo_audio_sink) {
        // Both fields are raised together and only ever switched on here; without the key they
        // keep their defaults.
        o->audio_sink_fast = o->audio_sink_fast_live = true;
        std::printf("corvane: turbo_audio_sink enabled (opt-in)\n");
    }
    take_idle_skip(o, rt, env);
    cpu_precise_slice_read_setting();
    // The two site lists go to separate clock calls, one site at a time, so an empty list simply
    // adds none.
    for (u32 site : g.event_horizon_sites) clock_add_horizon_site(site);
    for (u32 site : g.event_horizon_extra_sites) clock_add_extra_horizon_site(site);
    take_video_and_audio(o, rt);
    // This value does not come from the parsed configuration: the loader is given the path of
    // game.toml instead.
    o->fov_scale = gte_load_fov_scale(config_path.string().c_str());
    o->texture_window_batching = rt.texture_window_batching;
    // Needed in two places: the field above serves the run's options, this call the renderer's own
    // switch.
    set_texture_window_batching(rt.texture_window_batching);
    take_cycle_divisor(rt, env);
    take_widescreen(o, g);
    take_controller(o, rt);
    o->cpu_present_forced = env.flag("PSX_GL_FORCE_CPU_PRESENT", false);
    o->entry_pc = g.entry_pc;
    o->fast_boot = rt.fast_boot;
    o->bios_hle = rt.bios_hle;
    o->bios_hle_keep_intro = rt.bios_hle_keep_intro;
    o->prefer_builtin_bios = rt.openbios;
    // Kept together with the load address for later start-up steps; the executable is not opened
    // here.
    o->exe_path = g.exe_path.string();
    o->load_address = g.load_address;
    sched_set_hle_scheduler_default(rt.hle_scheduler);
    take_overlay_region(o, g, env);
    std::printf("corvane: loaded game config %s (%s, %s)\n", config_path.string().c_str(), g.name.c_str(), g.id.c_str());
}
