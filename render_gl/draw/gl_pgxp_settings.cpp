// The precise-vertex settings: the setters start-up calls, the bloom-source
// switch, whether the renderer consumes precise vertex data, and the
// environment's values read once.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/switches.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/gl_bloom_sources.h"
#include "render_gl/gl_options.h"
#include "render_gl/ring/gl_rt_mode.h"

namespace {
GlPgxpSettings s_settings = {0, 0, 0, 4096.0f, 0};
bool s_suspended = false;
bool s_env_read = false;
GlPgxpEnv s_env;

i32 active() { return s_settings.depth || s_settings.color || s_settings.seam != 0 || s_settings.bloom ? 1 : 0; }

// A decimal number, or `fallback` when the text holds none.
float number_or(const std::string& text, float fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? fallback : (float)v;
}
}  // namespace

const GlPgxpSettings& gl_pgxp_settings() { return s_settings; }

// Installed as the GPU's question whether to send precise data at all.
bool gl_pgxp_active() { return active() != 0; }

i32 set_pgxp_depth(i32 on) {
    gl_full_sync_internal("set_pgxp_depth");
    s_settings.depth = on != 0;
    gl_depth_reset_stale();
    gl_draw.depths_valid = 0;
    return active();
}

i32 set_pgxp_color_perspective(i32 on) {
    gl_full_sync_internal("set_pgxp_color_perspective");
    s_settings.color = on != 0;
    return active();
}

i32 set_pgxp_seam(i32 mode) {
    gl_full_sync_internal("set_pgxp_seam");
    s_settings.seam = std::clamp(mode, 0, 2);
    return active();
}

void set_pgxp_depth_threshold(double value) {
    gl_full_sync_internal("set_pgxp_depth_threshold");
    s_settings.threshold = (float)value;
}

i32 gl_set_bloom_marking(i32 on) {
    gl_full_sync_internal("set_bloom");
    s_settings.bloom = on != 0;
    return active();
}

bool gl_bloom_marking() { return s_settings.bloom && !s_suspended; }
void gl_bloom_marking_suspend(bool suspended) { s_suspended = suspended; }

const GlPgxpEnv& gl_pgxp_env() {
    if (s_env_read) return s_env;
    const RuntimeSwitches& r = runtime_switches;
    s_env.near_limit = number_or(r.pgxp_depth_near, 1024.0f);
    const float tol = number_or(r.pgxp_depth_tol, 0.02f);
    s_env.tolerance = std::isnan(tol) ? 0.0f : std::clamp(tol, 0.0f, 0.5f);
    const float seam = number_or(r.pgxp_seam_px, 1.0f);
    s_env.seam_px = std::isnan(seam) || seam < 0.0f ? 0.0f : seam;
    // A longer path is not cut short (that would name another file): no log.
    s_env.log_path = r.pgxp_tri_log.size() <= 399 ? r.pgxp_tri_log : std::string();
    s_env_read = true;
    return s_env;
}

void gl_pgxp_forget_env() {
    s_env_read = false;
    gl_tri_log_close();
}
