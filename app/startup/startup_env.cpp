/*
 * Copies the listed settings variables into a map once and answers typed questions from that copy.
 * host_read_startup_env fills the map, and flag, integer and real all look names up through get,
 * so a later change in the store does not reach an existing snapshot. host_env_uint stands apart:
 * it asks the store directly on each call.
 */
#include "app/startup/startup_env.h"

#include "platform/env.h"

#include <cstdlib>

// Every variable start-up reads: the configuration hand-over, the
// rendering options, the front end and the guest launch.
static const char* const k_startup_variables[] = {
    // configuration hand-over
    "PSX_IDLE_SKIP", "PSX_GUEST_CYCLE_SCALE", "PSX_GL_FORCE_CPU_PRESENT", "PSX_OVERLAY_REGION_FLOOR",
    "PSX_GTE_FOV_SCALE", "PSX_LOW_LATENCY_INPUT", "PSX_VSYNC", "PSX_SMOOTH_60FPS", "PSX_FRAME_INTERPOLATION",
    "PSX_FRAME_INTERPOLATION_FPS",
    // rendering options
    "PSX_INTERNAL_RESOLUTION", "PSX_SUPERSAMPLE", "PSX_AA_MODE", "PSX_DYNRES", "PSX_DYNRES_MIN", "PSX_DYNRES_FORCE",
    "PSX_DYNRES_TRACE", "PSX_TEXTURE_FILTER",
    "PSX_PGXP_DEPTH", "PSX_PGXP_COLOR", "PSX_PGXP_SEAM", "PSX_FMV_CHROMA", "PSX_TEXTURE_LOD", "PSX_ANISO",
    "PSX_ACCURATE_BLENDING", "PSX_DITHERING", "PSX_PGXP_DEPTH_THRESHOLD", "PSX_GL_TEXWIN_BATCH", "PSX_RENDER_THREAD",
    "PSX_PRESENT_THREAD", "PSX_PRESENT_THREAD_SLOTS", "PSX_FRAME_GEN", "PSX_FRAME_GEN_METHOD",
    "PSX_RENDER_THREAD_FRAMES", "PSX_SCANLINES", "PSX_SCANLINE_STRENGTH",
    // window, refresh and texture packs
    "PS1_OSTRAND_WINDOW_WIDTH", "PS1_OSTRAND_WINDOW_HEIGHT", "PS1_OSTRAND_REFRESH_HZ", "PSX_HOST_REFRESH_HZ",
    "PSX_HOST_REFRESH_MAX_HZ", "PS1_OSTRAND_HD_TEXTURE_ROOT", "PS1_OSTRAND_HD_REPLACEMENTS", "PS1_OSTRAND_HD_DUMP",
    // guest launch and exit
    "PSX_BIOS_HLE", "PSX_BIOS_HLE_KEEP_INTRO", "PSX_LOAD_SLOT", "PSX_EXIT_HALT",
    "CORVANE_EXIT_AFTER_FRAMES", "CORVANE_EXIT_SCREENSHOT", "CORVANE_SAVE_AFTER_FRAMES",
};

const std::string* StartupEnv::get(const char* name) const {
    auto it = values.find(name);
    // The pointer refers into the map, so it must not outlive the snapshot or the entry.
    return it == values.end() ? nullptr : &it->second;
}

bool StartupEnv::flag(const char* name, bool fallback) const {
    const std::string* v = get(name);
    if (!v) return fallback;
    // "0", "01" and a set but empty text are off; "1" and even "off" are on.
    return !v->empty() && (*v)[0] != '0';
}

int StartupEnv::integer(const char* name, int fallback) const {
    const std::string* v = get(name);
    // The fallback covers only an unset variable: a set text with no leading number, or an empty
    // one, gives 0.
    return v ? std::atoi(v->c_str()) : fallback;
}

double StartupEnv::real(const char* name, double fallback) const {
    const std::string* v = get(name);
    return v ? std::atof(v->c_str()) : fallback;
}

StartupEnv host_read_startup_env() {
    StartupEnv env;
    // A name missing from the table reads as unset through the snapshot, even when the store has
    // it.
    for (const char* name : k_startup_variables) {
        std::string v;
        if (env_get(name, &v)) env.values[name] = v;
    }
    return env;
}

u32 host_env_uint(const char* name, u32 fallback) {
    std::string v;
    // Unlike StartupEnv::integer, an empty text also takes the fallback.
    if (!env_get(name, &v) || v.empty()) return fallback;
    // Base 0 follows the prefix: "0x10" gives 16, "010" gives 8, "10" gives 10.
    return (u32)std::strtoul(v.c_str(), nullptr, 0);
}
