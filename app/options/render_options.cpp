/*
 * Settles the rendering options for a run: environment values are laid over what the options
 * already hold, and the result is written back into RunOptions and passed to the setters.
 * host_apply_rendering_options drives the steps in a fixed order. The backend comes first because
 * the scale limit and the dual-raster test depend on it; the scale is fixed next, followed by
 * precision, view, renderer and thread settings. A resolution, supersample or antialiasing word
 * that is not understood leaves the earlier value in force. The summary comes last, when the
 * options it prints are settled.
 */
#include "app/options/render_options.h"

#include "app/frame/display_aspect.h"
#include "app/options/frontend_mode.h"
#include "platform/port_ini.h"
#include "app/options/resolution.h"
#include "app/options/run_options.h"
#include "app/startup/startup_env.h"
#include "devices/gte_enhance.h"
#include "gpu/setup/precision_settings.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "mods/builtins/builtin_features.h"
#include "present/present_options.h"
#include "render_gl/gl_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {
const char k_preset_help[] = "(native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)";

// Picks the backend and sets the netplay flags. A hidden context forces OpenGL over the configured
// renderer, and 2 becomes 1 before the netplay test, so a netplay run configured for 2 also gets
// dual raster.
void select_backend(RunOptions* o, bool netplay, const FrontendMode& mode) {
    if (mode.hidden_gl_context) o->renderer = 1;
    if (o->renderer == 2) {
        std::printf("corvane: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
                    "instead.\n");
        o->renderer = 1;
    }
    // Cleared on each call, so an offline run does not inherit dual raster from an earlier netplay
    // set-up.
    o->dual_raster = false;
    o->netplay_sim = false;
    set_cpu_auth_dual(false);
    if (netplay) {
        o->netplay_sim = true;
        // Netplay with OpenGL keeps a software raster at 1x as the authority while OpenGL draws
        // the picture; with the software renderer there is one raster, held at 1x by
        // hand_over_scale.
        if (o->renderer == 1) {
            o->dual_raster = true;
            o->cpu_present_forced = false;
            set_cpu_auth_dual(true);
            renderer_select(RENDERER_OPENGL);
            std::printf("corvane: netplay \xE2\x80\x94 dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
                        "readback)\n");
            std::printf("corvane: renderer backend requested: opengl (netplay dual-raster)\n");
        } else {
            renderer_select(RENDERER_SOFTWARE);
            std::printf("corvane: renderer backend requested: software (netplay sim)\n");
        }
        return;
    }
    // A headless run without a hidden context gets software whatever the options say. o->renderer
    // keeps its configured value, which the suffix test reads.
    const bool software = mode.headless && !mode.hidden_gl_context;
    const i32 chosen = software ? 0 : o->renderer;
    const char* suffix = mode.hidden_gl_context                 ? " (hidden context)"
                         : mode.headless && o->renderer != 0 ? " (headless)"
                                                             : "";
    renderer_select(chosen);
    std::printf("corvane: renderer backend requested: %s%s\n", chosen == 1 ? "opengl" : "software", suffix);
}

void take_resolution_env(RunOptions* o, const StartupEnv& env) {
    if (const std::string* v = env.get("PSX_INTERNAL_RESOLUTION")) {
        i32 lines = 0;
        if (host_parse_resolution_preset(v->c_str(), &lines))
            o->env_internal_resolution = lines;
        else
            std::printf("corvane: PSX_INTERNAL_RESOLUTION=%s not understood %s\n", v->c_str(), k_preset_help);
    }
    if (const std::string* v = env.get("PSX_SUPERSAMPLE")) {
        // The factor is in thousandths, so 1500 means 1.5x and 1000 means no supersampling; 0 is
        // the parser's answer for text it refuses.
        const i32 ss = host_parse_supersample(v->c_str());
        if (ss)
            o->supersample = ss;
        else
            std::printf("corvane: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", v->c_str());
    }
    if (const std::string* v = env.get("PSX_AA_MODE")) {
        if (*v == "off")
            o->antialiasing_mode = 0;
        else if (*v == "fxaa")
            o->antialiasing_mode = 1;
        else if (*v == "fxaa_hq")
            o->antialiasing_mode = 2;
        else
            std::printf("corvane: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", v->c_str());
    }
    if (o->supersample != 1000)
        std::printf("corvane: supersample %.3gx on the internal-resolution target\n", o->supersample / 1000.0);
}

void take_dynres_env(RunOptions* o, const StartupEnv& env) {
    if (env.is_set("PSX_DYNRES")) o->dynamic_resolution_request = env.flag("PSX_DYNRES", false) ? 1 : 0;
    if (const std::string* v = env.get("PSX_DYNRES_MIN")) {
        i32 lines = 0;
        if (host_parse_resolution_preset(v->c_str(), &lines))
            o->env_dynamic_resolution_min = lines;
        else
            std::printf("corvane: PSX_DYNRES_MIN=%s not understood %s\n", v->c_str(), k_preset_help);
    }
    // Unlike the values above, this one falls back to 0 when unset, so an earlier value in the
    // options does not survive.
    o->dynamic_resolution_force = env.integer("PSX_DYNRES_FORCE", 0);
    if (const std::string* v = env.get("PSX_DYNRES_TRACE")) o->dynamic_resolution_trace = *v;
}

// Hands the scale to the renderer; returns the scale requested.
i32 hand_over_scale(RunOptions* o, bool netplay) {
    // Asks the renderer, not o->renderer, because a headless run may have selected software in
    // spite of the option. A request for 8 is thus cut to 4 on software and passes on OpenGL,
    // whose limit is 32.
    const bool opengl = renderer_get_type() == RENDERER_OPENGL;
    const i32 cap = opengl ? 32 : 4;
    if (o->requested_scale > cap) {
        const RendererBackend* b = renderer_active();
        std::printf("corvane: supersampling %dx clamped to %dx (%s maximum)\n", o->requested_scale, cap,
                    b && b->name ? b->name : (opengl ? "opengl" : "software"));
        o->requested_scale = cap;
    }
    // Taken after the cap but before the renderer's answer overwrites o->requested_scale. In
    // netplay without dual raster a request of 4 still returns 4 for the summary, while the
    // options end up with what the renderer reports.
    const i32 requested = o->requested_scale;
    const bool dual = o->dual_raster && gl_get_cpu_auth_dual();
    if (netplay && dual) {
        renderer_set_scale((u32)requested);
        if (requested > 1)
            std::printf("corvane: netplay GL present supersampling %dx (SW authority stays 1x)\n", requested);
    } else if (netplay || o->netplay_sim) {
        renderer_set_scale(1);
        if (requested > 1)
            std::printf("corvane: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", requested);
    } else {
        renderer_set_scale((u32)requested);
    }
    o->gl_present_at_scale = !netplay || dual;
    o->requested_scale = (i32)renderer_get_scale();
    return requested;
}

// Passes the settings through pgxp_apply_settings and takes back what it decided. The two _set
// flags travel with their values, so a tolerance that was given can be told from a default.
void apply_precision(RunOptions* o) {
    PrecisionSettings s{};
    s.geometry_correction = o->geometry_correction;
    s.perspective_texturing = o->perspective_texturing;
    s.cpu_mode = o->cpu_tracking;
    s.tolerance = (float)o->pgxp_tolerance;
    s.tolerance_set = o->pgxp_tolerance_set;
    s.table_writes = o->pgxp_position_fallback;
    s.table_writes_set = o->pgxp_position_fallback_set;
    s.precise_projection = o->pgxp_preserve_projection;
    s.settings_ignored = o->pgxp_mod_only;
    PrecisionResult r{};
    PrecisionReport report{};
    pgxp_apply_settings(&r, &s, &report);
    // A negative result means no decision and keeps the option; 0 and 1 replace it. Culling and
    // the feature flag have no such case and are overwritten each time.
    if (r.geometry_correction >= 0) o->geometry_correction = r.geometry_correction != 0;
    if (r.perspective_texturing >= 0) o->perspective_texturing = r.perspective_texturing != 0;
    if (r.cpu_mode >= 0) o->cpu_tracking = r.cpu_mode != 0;
    o->precise_culling = r.culling != 0;
    o->pgxp_feature_driven = report.request_enabled != 0;
    std::printf("OSTRAND_PRECISION geometry=%d perspective=%d cpu_tracking=%d culling=%d\n", o->geometry_correction,
                o->perspective_texturing, o->cpu_tracking, o->precise_culling);
    std::fflush(stdout);
}

// The GTE's view until the display set-up exists: no squash (the output is
// 4:3 until the widescreen engine engages), and the field-of-view scale as
// a ratio in thousandths.
void apply_gte_view(const RunOptions& o) {
    gte_set_widescreen_aspect(4, 3);
    const double s = o.fov_scale;
    // A scale of 1.25 becomes the ratio 1000:1250. The lower bound of 1 keeps a tiny scale such as
    // 0.0001 from rounding to 0; zero, negative and exactly 1.0 scales give 1:1.
    if (s > 0.0 && s != 1.0) gte_set_fov_ratio(1000, std::max(1, (int)std::lround(1000.0 * s)));
    else gte_set_fov_ratio(1, 1);
}

// Each variable defaults to the option's present value, so the setters also run when the
// environment says nothing, and the options match what was handed over. Texture window batching is
// the exception: its setter runs only when its variable is set.
void take_renderer_env(RunOptions* o, const StartupEnv& env) {
    o->pgxp_depth_buffer = env.flag("PSX_PGXP_DEPTH", o->pgxp_depth_buffer);
    o->pgxp_color_correction = env.flag("PSX_PGXP_COLOR", o->pgxp_color_correction);
    o->pgxp_seam = env.integer("PSX_PGXP_SEAM", o->pgxp_seam);
    set_pgxp_depth(o->pgxp_depth_buffer);
    o->fmv_chroma = env.flag("PSX_FMV_CHROMA", o->fmv_chroma);
    fmv_chroma(o->fmv_chroma);
    o->texture_lod = env.integer("PSX_TEXTURE_LOD", o->texture_lod);
    o->anisotropy = env.integer("PSX_ANISO", o->anisotropy);
    texture_lod(o->texture_lod, o->anisotropy);
    o->accurate_blending = env.flag("PSX_ACCURATE_BLENDING", o->accurate_blending);
    accurate_blending(o->accurate_blending);
    o->dithering = env.integer("PSX_DITHERING", o->dithering);
    dithering(o->dithering);
    set_pgxp_color_perspective(o->pgxp_color_correction);
    set_pgxp_seam(o->pgxp_seam);
    o->pgxp_depth_threshold = env.real("PSX_PGXP_DEPTH_THRESHOLD", o->pgxp_depth_threshold);
    set_pgxp_depth_threshold(o->pgxp_depth_threshold);
    if (env.is_set("PSX_GL_TEXWIN_BATCH")) {
        o->texture_window_batching = env.flag("PSX_GL_TEXWIN_BATCH", false);
        set_texture_window_batching(o->texture_window_batching);
    }
}

void take_thread_env(RunOptions* o, const StartupEnv& env) {
    o->render_thread = env.flag("PSX_RENDER_THREAD", o->render_thread);
    o->present_thread = env.flag("PSX_PRESENT_THREAD", o->present_thread);
    // Counts below 1 are replaced by a default, not raised to 1: 0 gives 3 slots here and 2 frames
    // in flight further down.
    if (env.is_set("PSX_PRESENT_THREAD_SLOTS")) {
        const int slots = env.integer("PSX_PRESENT_THREAD_SLOTS", 3);
        o->present_thread_slots = slots < 1 ? 3 : slots;
    }
    o->frame_generation = env.flag("PSX_FRAME_GEN", o->frame_generation);
    if (const std::string* v = env.get("PSX_FRAME_GEN_METHOD")) {
        if (*v == "reprojection")
            o->frame_generation_method = 1;
        else if (*v == "redraw")
            o->frame_generation_method = 0;
        else if (!v->empty())
            std::fprintf(stderr, "corvane: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", v->c_str());
    }
    if (env.is_set("PSX_RENDER_THREAD_FRAMES")) {
        const int frames = env.integer("PSX_RENDER_THREAD_FRAMES", 2);
        o->render_frames_in_flight = frames < 1 ? 2 : frames;
    }
    o->scanlines = env.flag("PSX_SCANLINES", o->scanlines);
    if (env.is_set("PSX_SCANLINE_STRENGTH")) {
        const double strength = env.real("PSX_SCANLINE_STRENGTH", o->scanline_strength);
        // An out-of-range strength such as 1.5 is dropped, not clamped, and a NaN fails both
        // comparisons as well.
        if (strength >= 0.0 && strength <= 1.0) o->scanline_strength = strength;
    }
    set_scanlines(o->scanlines, (float)o->scanline_strength);
}

void print_summary(const RunOptions& o, i32 requested) {
    if (o.geometry_correction || o.perspective_texturing)
        std::printf("corvane: geometry correction %s, perspective texturing %s%s%s%s\n",
                    o.geometry_correction ? "on" : "off", o.perspective_texturing ? "on" : "off",
                    o.precise_culling ? ", precise culling" : "", o.pgxp_feature_driven ? " (PGXP mod)" : "",
                    requested < 2 && o.geometry_correction ? " (needs [video] supersampling >= 2 to be visible)" : "");
    const i32 lines = host_internal_resolution_request(o);
    if (lines) {
        const char* label = host_resolution_label(lines);
        const std::string text = label ? std::string(label) : std::to_string(lines) + " lines";
        // With -1 the size is measured once the window opens, so a factor of 1 at this point is
        // not final and is left out.
        if (requested < 2 && lines == -1)
            std::printf("corvane: internal resolution %s (reference %d lines): measured when the game window opens\n",
                        text.c_str(), o.reference_lines);
        else
            std::printf("corvane: internal resolution %s (reference %d lines): %dx requested\n", text.c_str(),
                        o.reference_lines, requested);
    }
    if (requested > 1 || o.texture_filter != 0)
        std::printf("corvane: supersampling %dx (antialiasing %s, texture filter %s)\n", requested,
                    o.antialiasing ? "on" : "off", o.texture_filter != 0 ? "bilinear" : "nearest");
    if (o.screen_model != 0)
        std::printf("corvane: screen-colour model %s\n",
                    o.screen_model == 1 ? "crt" : o.screen_model == 2 ? "composite" : "trinitron");
}
}  // namespace

// The environment outranks a mod, which outranks the settings; 0 at one level passes the question
// to the next, and 0 from the last means no request.
int host_internal_resolution_request(const RunOptions& o) {
    if (o.env_internal_resolution) return o.env_internal_resolution;
    if (const i32 mod = mod_get_internal_resolution_lines()) return mod;
    return o.internal_resolution;
}

void host_apply_rendering_options(RunOptions* o, const StartupEnv& env, bool netplay, const FrontendMode& mode) {
    select_backend(o, netplay, mode);
    // The port ini's value wins over the option, which serves as its default, and is held to 0..2:
    // 5 becomes 2, -1 becomes 0.
    const int fullscreen = host_port_ini_get_int(host_port_ini(), "fullscreen", o->fullscreen);
    o->fullscreen = fullscreen < 1 ? 0 : fullscreen > 2 ? 2 : fullscreen;
    gpu_power_on();
    take_resolution_env(o, env);
    host_update_internal_scale(host_display_height(nullptr));
    // The scale is later cast to u32, where a negative number would turn into a huge one, so it is
    // raised to at least 1 first.
    if (o->requested_scale < 1) o->requested_scale = 1;
    take_dynres_env(o, env);
    const i32 requested = hand_over_scale(o, netplay);
    if (env.is_set("PSX_TEXTURE_FILTER")) o->texture_filter = env.integer("PSX_TEXTURE_FILTER", o->texture_filter);
    renderer_set_texture_filter((u32)o->texture_filter);
    apply_precision(o);
    apply_gte_view(*o);
    take_renderer_env(o, env);
    take_thread_env(o, env);
    set_display_aspect(o->aspect_w, o->aspect_h);
    // Cross-multiplied to compare the ratios without division: 16:9 gives 48 against 36 and counts
    // as wide, while 8:6 gives 24 on both sides and stays 4:3.
    if (o->aspect_w * 3 != o->aspect_h * 4) {
        o->widescreen_configured = true;
        host_display_set_wait_for_game_entry(true);
        std::printf("corvane: widescreen %d:%d (%s%s%s; engages at game entry)\n", o->aspect_w, o->aspect_h,
                    o->native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                    o->sprite_tags ? " + sprite tags" : "", o->hud_squash ? " + HUD squash" : "");
    }
    gpu_set_screen_model((u32)o->screen_model);
    print_summary(*o, requested);
}
