/*
 * Applies changes that reach the host from save states, mods and dynamic resolution. The mod
 * setters check their arguments first and write to the shared RunOptions only when they pass, so a
 * rejected call leaves the options as they were. The scanline functions keep their own pair of
 * values, seeded from RunOptions by whichever of them runs first. The two functions that follow a
 * restored state flush audio and clear display holds before they restage VRAM and invalidate the
 * present image.
 */
#include "app/host/host_controls.h"

#include "app/dynres/dynres_host.h"
#include "app/frame/frame_pump.h"
#include "app/frame/pacing.h"
#include "app/diag/post_load_probe.h"
#include "app/frame/present_image.h"
#include "app/options/run_options.h"
#include "devices/mdec.h"
#include "disc_audio/audio/audio_pump.h"
#include "disc_audio/cdrom/cdrom.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "input/host/input_mouse.h"
#include "input/host/input_release.h"
#include "input/menus/menu_hotkeys.h"
#include "mod_runtime/modrt_restore.h"
#include "present/dynres/dynres.h"
#include "present/passes/pass_engine.h"
#include "present/present_frame.h"
#include "present/present_options.h"
#include "render_gl/gl_frame.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"

#include <SDL.h>
#include <cstdio>

namespace {
// Latch for the one-time read of the scanline options. The 0.5 below stays in force when the
// configured strength lies outside 0..1.
bool s_scanlines_read = false;
bool s_scanlines = false;
float s_strength = 0.5f;

// 16 MDEC units: a movie frame decoded within the last 8 x 10 ms + 5 ms.
constexpr u32 k_video_window_units = 8;

// Runs its body once. Changes made to the RunOptions scanline fields after that are not seen here.
void read_scanline_start_values() {
    if (s_scanlines_read) return;
    s_scanlines_read = true;
    const RunOptions& o = host_run_options();
    s_scanlines = o.scanlines;
    // NaN fails both comparisons, so it keeps the default as well.
    if (o.scanline_strength >= 0.0 && o.scanline_strength <= 1.0) s_strength = (float)o.scanline_strength;
}

// Indexes the table without a check: the caller must have refused values above 2, as
// host_set_interpolation_blend does.
const char* blend_name(u32 blend) {
    static const char* const k_names[] = {"linear crossfade", "motion-adaptive clarity",
                                          "hold (render passes supply in-between frames)"};
    return k_names[blend];
}
}  // namespace

i32 host_notice_savestate_result(bool is_load, i32 slot, bool ok) {
    char text[64];
    const char* format = is_load ? (ok ? "Loaded slot %d" : "Load failed slot %d") : (ok ? "Saved slot %d" : "Save failed slot %d");
    // Slots count from 0 here and from 1 on screen: a good save to slot 2 prints "Saved slot 3"
    // and returns 12.
    const int n = std::snprintf(text, sizeof text, format, slot + 1);
    menu_notice(text, 2000);
    // Only a successful save changes what a slot holds, so loads and failures leave the savestate
    // menu as it is.
    if (ok && !is_load) savestate_menu_invalidate();
    if (ok && is_load) {
        input_mouse_release();
        input_release_arm();   // the key that loaded must not reach the game
    }
    return n;
}

void host_notice_savestate_refused(bool, i32, const char*) {}

void host_after_savestate_load() {
    pass_reset_transform_tables();
    input_mouse_release();
    modrt_reapply_ram_plan();
    host_dynres_set_load_hold(2.0);
    host_pump_force_present();
    host_pump_restart_pacing();
    // Restart the FPS measurement, since a window begun before the load would otherwise span it.
    FpsReadoutWindow* fps = menu_fps_readout_window();
    fps->start_counter = 0;
    fps->start_frame = 0;
    audio_request_flush();
    gpu_clear_24bit_hold();
    // The new hold starts from the display depth in force after the load, not from the one the old
    // picture had.
    host_pump_reset_video_hold(gpu_is_display_24bit());
    restage_vram_after_savestate();
    invalidate_present();
    post_load_probe_arm();
}

void host_after_selfcheck_restore() {
    // Both conditions are sampled before the calls below clear the 24-bit hold and the blackout.
    const bool video = gpu_is_display_24bit() || mdec_is_recently_active(k_video_window_units);
    const bool streaming = cdrom_is_streaming_or_busy();
    audio_request_flush();
    gpu_clear_24bit_hold();
    host_display24_clear_blackout();
    // Narrower than the path after a load: the hold and the forced present are touched only while
    // a movie or disc streaming is under way. With streaming alone, the hold is reset with video
    // false.
    if (video || streaming || cdrom_is_streaming_xa()) {
        host_pump_reset_video_hold(video);
        host_pump_force_present();
    }
    restage_vram_after_savestate();
    invalidate_present();
}

i32 host_set_scanlines(bool enabled, float strength) {
    // Must come before the assignments: otherwise the first getter called later would overwrite
    // the new values with the start values.
    read_scanline_start_values();
    s_scanlines = enabled;
    if (strength >= 0.0f && strength <= 1.0f) s_strength = strength;
    return set_scanlines(s_scanlines, s_strength);
}

bool host_scanlines_enabled() {
    read_scanline_start_values();
    return s_scanlines;
}

float host_scanline_strength() {
    read_scanline_start_values();
    return s_strength;
}

// A rate of 0 follows the display's refresh. Accepting any rate also selects OpenGL and turns
// vsync off in the options, replacing what was set there.
i32 host_set_interpolated_frame_rate(u32 rate) {
    if (rate != 0 && (rate < 60 || rate > 1000)) {
        std::fprintf(stderr, "corvane: mod rejected invalid interpolated frame rate %u FPS\n", rate);
        return 0;
    }
    RunOptions& o = host_run_options();
    o.renderer = RENDERER_OPENGL;
    o.vsync = 0;
    // Pacing is told directly as well as through the option.
    pacing_set_vsync_mode(0);
    o.frame_interpolation = true;
    o.frame_interpolation_fps = (i32)rate;
    if (rate != 0)
        std::printf("corvane: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                    "stock (no motion vectors)\n",
                    rate);
    else
        std::printf("corvane: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                    "stock (no motion vectors)\n");
    return 1;
}

i32 host_set_interpolation_blend(u32 blend) {
    if (blend > 2) {
        std::fprintf(stderr, "corvane: mod rejected invalid frame-interpolation blend %u\n", blend);
        return 0;
    }
    // The blend is stored in the options and handed to the presenter in the same call; the source
    // setter below only stores its value.
    host_run_options().interpolation_blend = (i32)blend;
    set_interpolation_blend((i32)blend);
    std::printf("corvane: frame-interpolation blend = %s\n", blend_name(blend));
    return 1;
}

i32 host_set_interpolation_source(u32 source) {
    if (source > 1) {
        std::fprintf(stderr, "corvane: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    host_run_options().interpolation_source = (i32)source;
    std::printf("corvane: frame-interpolation source = %s\n", source == 0 ? "every guest VBlank" : "guest frame flips");
    return 1;
}

// The null test comes first so that the empty-string test can read the path. The file is not
// opened here, so a path that does not exist is still accepted.
i32 host_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "corvane: mod rejected empty bezel artwork path\n");
        return 0;
    }
    RunOptions& o = host_run_options();
    o.bezel_path = path;
    o.renderer = RENDERER_OPENGL;
    std::printf("corvane: mod selected bezel artwork %s\n", path);
    return 1;
}

// Both limits are inclusive and there is no lower one: 0 passes for either argument.
i32 host_set_load_acceleration(u32 multiplier, u32 release_frames) {
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "corvane: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    RunOptions& o = host_run_options();
    o.mod_load_accel_multiplier = (i32)multiplier;
    o.mod_load_accel_release_frames = (i32)release_frames;
    return 1;
}

// Two exclusive forms. A divisor of 1..1024 wins and the budget is ignored: (4, 100) stores
// divisor 4 and budget -1. A divisor of 0 needs a budget of 1..256, so (0, 0) is rejected.
i32 host_set_disc_speed(u32 divisor, u32 instant_budget) {
    RunOptions& o = host_run_options();
    if (divisor >= 1 && divisor <= 1024) {
        o.mod_disc_divisor = (i32)divisor;
        o.mod_instant_budget = -1;
        return 1;
    }
    if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
        o.mod_disc_divisor = 0;
        o.mod_instant_budget = (i32)instant_budget;
        return 1;
    }
    std::fprintf(stderr, "corvane: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor, instant_budget);
    return 0;
}

void host_dynres_apply_level(int level) {
    DynresSwitchStats stats{};
    dynres_get_switch_stats(&stats);
    if (level == stats.level) return;
    const u64 t0 = SDL_GetPerformanceCounter();
    const i32 switched = dynres_request_level(level);
    const u64 t1 = SDL_GetPerformanceCounter();
    // stats was filled before the request, so stats.level is still the level being left. The time
    // is in performance-counter ticks, and a refused switch is not recorded.
    if (switched) host_dynres_note_switch(stats.level, level, t1 - t0);
}
