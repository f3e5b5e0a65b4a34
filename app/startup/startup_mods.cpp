// Start-up around the mods: the mod runtime, the native-tier bootstrap, the
// launch with the selected mods (or the netplay mod paths) and the reset of
// the values mods may change while their plan is applied.
#include "app/options/handover_internal.h"
#include "app/options/paths.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "app/startup/startup_values.h"
#include "core/time/clock_scale.h"
#include "gpu/setup/precision_settings.h"
#include "diag/timing_span.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/renderer/renderer.h"
#include "input/host/input_mod_hooks.h"
#include "input/host/input_mouse.h"
#include "mod_runtime/modrt_launch.h"
#include "mod_runtime/netplay/netplay_mods.h"
#include "mod_runtime/translations/xlate.h"
#include "mods/builtins/builtin_features.h"
#include "native_tier/overlay_bootstrap.h"
#include "present/passes/pass_engine.h"
#include "savestate/netplay/rewind_osd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

bool startup_start_mod_runtime(StartupState* s) {
    std::string mods_dir = (host_get_executable_dir(s->program) / "mods").string();
    std::string status;
    const GameConfig* g = s->game ? &*s->game : nullptr;
    if (!modrt_startup(mods_dir, g ? g->id : std::string(), g ? g->entry_pc : 0, g ? g->exe_path.string() : std::string(),
                       &status))
        std::fprintf(stderr, "corvane: mods unavailable: %s\n", status.c_str());
    return true;
}

// The worker only gives the bootstrap its own stack; it is joined at once
// and an exception in it comes back here. A failed bootstrap leaves the
// run without the native tier; the launch goes on.
void startup_native_bootstrap(StartupState* s) {
    if (!s->game || !s->game->runtime.overlay_cache) return;
    const GameConfig& g = *s->game;
    OverlayBootstrapThread block;
    OverlayBootstrapArgs& args = block.args;
    for (int i = 0; i < s->argc; ++i) args.command_line.push_back(s->argv[i]);
    args.exe_dir = host_get_executable_dir(s->program).string();
    args.project_root = g.project_root.string();
    args.game_id = g.id;
    args.capture_history = g.runtime.overlay_capture_history;
    args.capture_persist_dir = g.runtime.overlay_capture_persist_dir;
    args.config_fingerprint = config_fingerprint_recompiler_lists(g);
    args.native_block = g.runtime.overlay_native_blocks;
    args.backend = g.runtime.overlay_backend;
    args.game_config_path = s->game_config_path.string();
    args.autocompile_cmd_set = g.runtime.overlay_autocompile_cmd_set;
    args.autocompile_cmd_tcc_set = g.runtime.overlay_autocompile_cmd_tcc_set;
    args.autocompile_cmd_tcc = g.runtime.overlay_autocompile_cmd_tcc;
    args.autocompile_cmd = g.runtime.overlay_autocompile_cmd;
    TimingSpan span(SPAN_OVERLAY_JOIN);
    std::thread worker(overlay_bootstrap_thread, &block);
    worker.join();
    if (!block.failure) {
        span.mark_completed();
        return;
    }
    try {
        std::rethrow_exception(block.failure);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane: overlay cache init failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "corvane: overlay cache init failed: %s\n", "unknown error");
    }
}

// With netplay the session front decides what the session keeps of the
// player's mods; without it the selected mods are launched.
bool startup_launch_mods(StartupState* s) {
    TimingSpan span(SPAN_RUNTIME_COMMIT);
    std::string reason;
    if (!s->net.enabled) {
        if (modrt_prepare_launch(s->disc_path, &reason, true)) {
            span.mark_completed();
            return true;
        }
        std::fprintf(stderr, "corvane: cannot launch with selected mods: %s\n", reason.c_str());
        return false;
    }
    // No title netplay profile exists. With [netplay] content_negotiation
    // the session launches the selection when it yields a verified content
    // fingerprint, which goes into the netplay settings; otherwise it keeps
    // only the player's view-only mods.
    const bool netplay_mods = s->game && s->game->content_negotiation;
    bool ok = !netplay_mods                          ? netplay_keep_own_view_mods(s->disc_path, &reason)
              : netplay_get_host_offer()->present ? netplay_apply_host_mod_plan(&reason)
                                                  : netplay_apply_lan_mods(s->disc_path, &reason);
    if (ok) {
        if (netplay_mods) {
            const std::string& fingerprint = modrt_get_content_fingerprint();
            const size_t n = std::min(fingerprint.size(), sizeof s->net.content_fingerprint - 1);
            std::memcpy(s->net.content_fingerprint, fingerprint.data(), n);
            s->net.content_fingerprint[n] = '\0';
        }
        span.mark_completed();
        return true;
    }
    std::fprintf(stderr, netplay_mods ? "corvane: cannot apply netplay mods: %s\n" : "corvane: cannot clear mods for netplay: %s\n",
                 reason.c_str());
    return false;
}

// --memcard-dir once more after the mods: relative to the executable's
// directory, not created, no message; the settings' card paths cleared.
static void reapply_memcard_dir(StartupState* s) {
    if (!s->cmd.memcard_dir) return;
    RunOptions& o = host_run_options();
    fs::path dir(*s->cmd.memcard_dir);
    o.state_dir = (dir.is_absolute() ? dir : host_get_executable_dir(s->program) / dir).string();
    o.card_path[0].clear();
    o.card_path[1].clear();
}

// Load acceleration as a mod selected it while its plan was applied.
static void apply_mod_load_acceleration(RunOptions* o) {
    if (o->mod_load_accel_multiplier < 0) return;
    o->load_acceleration = true;
    o->load_accel_multiplier = o->mod_load_accel_multiplier;
    o->load_accel_release_frames = o->mod_load_accel_release_frames >= 0 ? o->mod_load_accel_release_frames : 6;
    if (o->load_accel_multiplier > 1) o->audio_sink_fast_live = true;
    if (o->load_accel_multiplier == 0)
        std::printf("corvane: mod selected uncapped load acceleration (%d release frames)\n", o->load_accel_release_frames);
    else
        std::printf("corvane: mod selected %dx load acceleration (%d release frames)\n", o->load_accel_multiplier,
                    o->load_accel_release_frames);
}

void startup_reset_run_state(StartupState* s) {
    RunOptions& o = host_run_options();
    input_mod_reset_controller_sources();
    input_mod_reset_pad_transforms();
    rewind_set_title_blocked(0);
    savestate_set_blocked_by_game_mode(0);
    o.mod_disc_divisor = -1;
    o.mod_instant_budget = -1;
    o.mod_load_accel_multiplier = -1;
    o.mod_load_accel_release_frames = -1;
    o.audio_sink_fast_live = o.audio_sink_fast;
    o.load_acceleration = false;
    o.load_accel_multiplier = 0;
    o.load_accel_release_frames = 6;
    mod_clear_internal_resolution_lines();
    input_mouse_policy_reset();
    pass_reset_engine();
    renderer_set_texture_filter((u32)o.texture_filter);
    modrt_set_ws_load_correction(0);
    host_enable_draw_clamps(false);
    clock_set_divisor_enabled(false);
    o.bezel_path.clear();
    o.interpolation_blend = 0;
    o.interpolation_source = 0;
    pgxp_clear_feature_request();
    ws_set_pass_gate(s->net.enabled && modrt_has_active_plugins());
    modrt_activate_plugins();
    host_apply_netplay_split_aspect(s->net.enabled != 0);
    apply_mod_load_acceleration(&o);
    xlate_set_language(o.language.c_str());
    if (s->cmd.renderer >= 0) o.renderer = s->cmd.renderer;
    if (s->cmd.window_title) {
        o.window_title = *s->cmd.window_title;
        o.window_title_set = true;
    }
    reapply_memcard_dir(s);
}
