// The switches of temporal blending: on or off with its rates, the blend
// mode, the suspension single presents ask for, and the history reset that
// every change of them performs.
#include "platform/env.h"
#include "present/blend/blend_internal.h"
#include "present/blend/present_blend.h"
#include "present/present_frame.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/ring/gl_rt_mode.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
BlendState s_blend = [] {
    BlendState b{};
    b.last_kind = -1;
    b.alpha_to = 1.0;
    return b;
}();

const char* mode_text(i32 mode) {
    if (mode == 2) return "hold, in-between frames from render passes";
    if (mode == 1) return "change-adaptive blend";
    return "linear blend";
}

void set_mode(i32 mode) {
    s_blend.adaptive = mode == 1;
    s_blend.hold = mode == 2;
}
}  // namespace

BlendState& blend_state() { return s_blend; }

GLuint blend_history_texture(i32 slot) { return gl_objects.present_history_textures[slot]; }

void present_blend_reset() {
    BlendState& b = s_blend;
    b.sources = 0;
    b.image_width = b.image_height = 0;
    b.source_width = b.source_height = 0;
    b.last_kind = -1;
    present_blend_cadence_reset(&b.cadence);
    b.alpha_from = 0.0;
    b.alpha_to = 1.0;
}

i32 set_interpolation(i32 on, double host_hz, double present_hz, double guest_hz, i32 mode) {
    gl_full_sync_internal("set_interpolation");
    BlendState& b = s_blend;
    const std::string diag = env_get_or("PSX_GL_INTERP_DIAG", "");
    b.diag = !diag.empty() && diag[0] != '0';
    double rate = present_hz > 0.0 ? present_hz : host_hz;
    if (guest_hz > rate) rate = guest_hz;
    const bool enabled = on != 0 && rate <= 1000.0 && guest_hz >= 1.0 && guest_hz <= 1000.0 && guest_hz <= rate;
    // While off the stored rates are 0, so a second call that leaves it
    // off resets the history too.
    if (present_blend_changed(enabled != (b.enabled != 0), 0, 0, guest_hz, rate, b.guest_hz, b.present_hz))
        present_blend_reset();
    b.enabled = enabled;
    b.present_hz = enabled ? rate : 0.0;
    b.guest_hz = enabled ? guest_hz : 0.0;
    set_mode(mode);
    const int n = enabled ? std::printf("corvane: GL temporal frame blending enabled: %.1f presents/s from %.3f guest "
                                        "frames/s on the render thread (%s; no motion vectors)\n",
                                        rate, guest_hz, mode_text(mode))
                          : std::printf("corvane: GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
    return n;
}

void set_interpolation_source(i32 source) {
    // Every guest VBlank is the one capture source here; the call only
    // orders itself after the work recorded before it.
    (void)source;
    gl_full_sync_internal("set_interpolation_source");
}

void set_interpolation_blend(i32 blend) { set_mode(blend); }

void present_set_blend_suspended(bool suspend) {
    // In render-thread mode the suspension travels with the presents
    // around it; the render thread replays it through this function.
    if (gl_should_enqueue()) {
        if (void* p = gl_ring_reserve(GL_OP_BLEND_SUSPEND, 0, 4)) {
            const i32 flag = suspend ? 1 : 0;
            std::memcpy(p, &flag, 4);
            gl_ring_commit();
        }
        return;
    }
    if (suspend != (s_blend.suspended != 0)) present_blend_reset();
    s_blend.suspended = suspend;
}

bool present_blend_enabled() { return s_blend.enabled != 0; }

bool present_blend_active() { return gl_has_context() && s_blend.enabled && !s_blend.suspended; }
