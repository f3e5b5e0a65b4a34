// Shared set-up of the precise-vertex tests: the settings, the
// environment's values and the depth state as at start, restored after.
#pragma once
#include "platform/switches.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/gl_bloom_sources.h"
#include "render_gl/gl_options.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace gl_test {

inline void pgxp_defaults() {
    set_pgxp_depth(0);
    set_pgxp_color_perspective(0);
    set_pgxp_seam(0);
    set_pgxp_depth_threshold(4096.0);
    gl_set_bloom_marking(0);
    runtime_switches = RuntimeSwitches{};
    gl_pgxp_forget_env();
    gl_depth_startup();
    gl_depth_stats_reset();
    gl_draw_state_reset();
}

struct PgxpScope {
    PgxpScope() : effective(gl_scale.effective_scale) { pgxp_defaults(); }
    ~PgxpScope() {
        pgxp_defaults();
        gl_scale.effective_scale = effective;
    }
    i32 effective;
};

// The next primitive's precise positions (VRAM pixels) and depths, as the
// GPU's state slots leave them.
inline void precise_next(const float* xy, const float* z) {
    gl_draw.precise_valid = 1;
    for (i32 i = 0; i < 6; ++i) gl_draw.precise[i] = xy[i];
    gl_draw.depths_valid = z != nullptr;
    if (z)
        for (i32 i = 0; i < 3; ++i) gl_draw.depths[i] = z[i];
}

}  // namespace gl_test
