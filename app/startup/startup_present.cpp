// The present path of a windowed run: the OpenGL pipeline on the game
// window, or (when OpenGL is not the renderer or its pipeline does not
// start) the software present path through SDL's 2D renderer; then the
// display status line, texture packs and the present buffers.
#include "app/frame/display_aspect.h"
#include "app/dynres/dynres_host.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/options/paths.h"
#include "app/options/render_options.h"
#include "app/options/resolution.h"
#include "app/options/run_options.h"
#include "app/startup/startup_state.h"
#include "diag/present_timing.h"
#include "gpu/renderer/renderer.h"
#include "hd_textures/hd_session.h"
#include "present/present_setup.h"
#include "render_gl/gl_options.h"
#include "render_gl/gl_pipeline.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stb_image.h>
#include <vector>

namespace {
// The pixel count of one unscaled frame, 368,640; allocate_present_buffers multiplies it by the
// square of the staging scale.
constexpr size_t k_frame_pixels = 640 * 576;

// A request of 0 or more overrides the configured setting: 1 turns dynamic resolution on, any
// other non-negative value turns it off. A negative request leaves the choice to the setting.
bool dynres_requested(const RunOptions& o) {
    return o.dynamic_resolution_request >= 0 ? o.dynamic_resolution_request == 1 : o.dynamic_resolution;
}

// A mod's bezel artwork, beside the executable.
void load_bezel(const StartupState& s, const std::string& path) {
    const fs::path file = host_resolve_beside_executable(s.program, path);
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0, channels = 0;
    // A file that is missing or empty leaves no bytes, so the decoder is skipped and the null
    // pointer takes the same exit as a failed decode. The final 4 forces four channels per pixel,
    // whatever the file holds.
    unsigned char* rgba = bytes.empty() ? nullptr
                                        : stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &channels, 4);
    if (!rgba) {
        std::printf("corvane: bezel artwork not loaded: %s\n", path.c_str());
        return;
    }
    set_bezel(rgba, w, h);
    stbi_image_free(rgba);
    std::printf("corvane: bezel artwork %dx%d from %s\n", w, h, path.c_str());
}

// The OpenGL pipeline on the game window. True when it started; the
// software backend takes over otherwise.
bool start_gl_pipeline(const StartupState& s, RunOptions* o, bool* pinned) {
    SDL_Window* window = host_game_window();
    // Match display: a request of -1 is turned into a concrete scale from the window's display
    // height before the pipeline starts.
    if (host_internal_resolution_request(*o) == -1 && o->gl_present_at_scale) {
        const i32 height = host_display_height(window);
        const i32 scale = host_scale_for_lines(-1, o->reference_lines, height, 32, o->supersample);
        renderer_set_scale((u32)scale);
        std::printf("corvane: internal resolution Match display: %d px -> %dx requested\n", height, scale);
    }
    set_swap_interval(pacing_vsync_interval());
    set_dynamic_resolution(dynres_requested(*o) && o->gl_present_at_scale);
    gl_set_post_aa(o->antialiasing_mode);
    set_bloom(o->bloom);
    post_shader(o->post_shader.c_str());
    const bool started = gl_startup(window) != 0;
    // startup_present and allocate_present_buffers choose their path through host_gl_started(),
    // not through this function's return value, so the result is recorded on failure too.
    host_set_gl_started(started);
    host_setup_dynamic_resolution();
    if (started && !o->bezel_path.empty()) load_bezel(s, o->bezel_path);
    if (started) {
        if (o->netplay_sim) set_cpu_auth_dual(true);
    } else {
        // Falling back also drops the dual mode, so a netplay simulation becomes pinned here even
        // if dual raster had left it unpinned in startup_present. The buffers are then sized for
        // scale 1.
        renderer_select(RENDERER_SOFTWARE);
        set_cpu_auth_dual(false);
        o->cpu_present_forced = true;
        if (o->netplay_sim) *pinned = true;
    }
    // Read back after start-up or fallback, so later sizes follow the scale the renderer holds
    // rather than the one asked for. A pinned run leaves the option untouched.
    if (!*pinned) o->requested_scale = (i32)renderer_get_scale();
    const double interval = pacing_interval_ms();
    // The interval is in milliseconds and is converted to a rate: 20 ms gives 50 frames per
    // second. Zero or a negative interval would make the division meaningless, so 59.94 stands in.
    set_interpolation(o->frame_interpolation ? 1 : 0, pacing_host_refresh(), o->frame_interpolation_fps,
                      interval > 0.0 ? 1000.0 / interval : 59.94, o->interpolation_blend);
    set_interpolation_source(o->interpolation_source);
    return started;
}

// SDL's 2D renderer on the game window, letter-boxed at 480 lines times
// the scale in the display aspect.
bool start_software_present(const RunOptions& o, bool pinned) {
    SDL_Window* window = host_game_window();
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    SDL_Renderer* r = host_create_sdl_renderer(window, pacing_vsync_interval() != 0 ? 3 : 1);
    // If no renderer comes up with the OpenGL driver hint, the hint is reset and SDL gets one more
    // try with its own choice of driver.
    if (!r) {
        SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
        r = host_create_sdl_renderer(window, 1);
    }
    if (!r) {
        std::fprintf(stderr, "SDL_CreateRenderer failed: %s\n", SDL_GetError());
        return false;
    }
    const i32 height = pinned ? 480 : 480 * std::max(1, o.requested_scale);
    // Multiplying before dividing keeps the integer result close: 4:3 at scale 2 gives 4 * 960 / 3
    // = 1280 by 960. An aspect height of zero or less avoids the division and uses 640.
    const i32 width = o.aspect_h > 0 ? o.aspect_w * height / o.aspect_h : 640;
    host_set_present_width(width > 0 ? width : 640);
    SDL_RenderSetLogicalSize(r, host_present_width(), height);
    return true;
}

bool allocate_present_buffers(const RunOptions& o, bool pinned) {
    // The staging scale stops at 4, while the texture below follows the requested scale without
    // that cap. At a requested scale of 6, staging uses 4 and the texture is 3840 by 3456.
    const i32 s = pinned ? 1 : std::clamp(o.requested_scale, 1, 4);
    if (!host_staging_buffer_alloc(s)) {
        std::fprintf(stderr, "failed to allocate %dx staging buffer\n", s);
        return false;
    }
    // The texture belongs to the SDL present path, so a run on the OpenGL pipeline skips it. Here
    // zero means success, unlike the staging allocation above, where a false result is the
    // failure.
    if (!host_gl_started()) {
        const i32 t = pinned ? 1 : std::max(1, o.requested_scale);
        if (host_present_texture_ensure(640 * t, 576 * t) != 0) {
            std::fprintf(stderr, "SDL_CreateTexture failed: %s\n", SDL_GetError());
            return false;
        }
    }
    // Both dimensions grow with the scale, hence the square: scale 2 reserves 4 * 368,640 =
    // 1,474,560 pixels.
    host_present_buffer_reserve((size_t)s * (size_t)s * k_frame_pixels);
    return true;
}
}  // namespace

// A texture pack that cannot be opened is reported and start-up goes on. The status line is
// printed with or without a pack.
void startup_texture_packs(const StartupState& s) {
    const RunOptions& o = host_run_options();
    if (const std::string* root = s.env.get("PS1_OSTRAND_HD_TEXTURE_ROOT")) {
        const std::string* rep = s.env.get("PS1_OSTRAND_HD_REPLACEMENTS");
        const std::string* dump = s.env.get("PS1_OSTRAND_HD_DUMP");
        char error[512] = {};
        // Only the first character counts, so "1" and "10" both switch an option on; an unset or
        // empty variable leaves it off.
        if (!open_texture_pack_session(root->c_str(), rep && (*rep)[0] == '1', dump && (*dump)[0] == '1', error,
                                       sizeof error))
            std::fprintf(stderr, "OSTRAND_TEXTURES failed: %s\n", error);
    }
    HdTextureDiag d{};
    hd_diag(&d);
    std::printf("OSTRAND_RENDERER geometry=%d perspective=%d cpu_tracking=%d color=%d lod=%d aniso=%d hd_active=%d "
                "replacements=%d dump=%d replacement_count=%zu\n",
                o.geometry_correction, o.perspective_texturing, o.cpu_tracking, o.pgxp_color_correction, o.texture_lod,
                o.anisotropy, d.active, d.replacements, d.dump_ok, (size_t)d.replacement_count);
    std::fflush(stdout);
}

// Failure of the OpenGL pipeline is not fatal, because the software path is tried next. False
// comes back only when that path has no renderer or a present buffer cannot be allocated.
bool startup_present(StartupState* s) {
    RunOptions& o = host_run_options();
    // Netplay without dual raster pins the scale to 1.
    bool pinned = o.netplay_sim && !o.dual_raster;
    // This call may change both the scale in the options and the pinned flag, so it has to come
    // before the software path and the buffer sizes that use them.
    if (o.renderer == RENDERER_OPENGL) start_gl_pipeline(*s, &o, &pinned);
    const bool gl = host_gl_started();
    trace_set_present_backend_name(gl ? "opengl" : "software");
    trace_set_present_mode(pacing_vsync_interval());
    if (!gl && !start_software_present(o, pinned)) return false;
    if (gl) {
        GlScaleInfo info{};
        scale_info(&info);
        std::printf("OSTRAND_DISPLAY renderer=opengl requested_scale=%d effective_scale=%d drawable=%dx%d max_scale=%d "
                    "clamp_reason=%d\n",
                    info.requested, info.effective, info.drawable_width, info.drawable_height, info.max_scale,
                    info.clamp_reasons);
    } else {
        std::printf("OSTRAND_DISPLAY renderer=%d requested_scale=%d\n", renderer_get_type(), o.requested_scale);
    }
    std::fflush(stdout);
    startup_texture_packs(*s);
    return allocate_present_buffers(o, pinned);
}
