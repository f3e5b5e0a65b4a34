// The host's face of the renderer's level switch: switching the feature on
// and off, the ceiling, a level request (switched here or recorded for the
// render thread) and the switch statistics. The emulation thread.
#include <algorithm>

#include "present/dynres/dynres.h"
#include "present/present_setup.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/gl_render_thread.h"
#include "render_gl/ring/gl_dynres_queue.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"

namespace {
i32 ceiling() { return gl_scale.dynres_levels; }

// In render-thread mode without a held sync the render thread may be
// switching: the level is the one last recorded.
bool render_thread_owns_context() {
    return gl_is_render_thread_mode() && !gl_ring_is_render_thread() && !gl_ring_is_sync_held();
}
}  // namespace

i32 set_dynamic_resolution(i32 on) {
    gl_full_sync_internal("set_dynamic_resolution");
    gl_dynres.enabled = on != 0;
    if (!gl_has_context() || !gl_pipeline_ready()) return gl_dynres.enabled;
    if (on) {
        if (ceiling()) return ceiling();
        const GlScaleState& s = gl_scale;
        if (s.hires_window_mode || gl_coherence.dual_raster || s.surface_scale < 2 || !dynres_init_resources())
            return 0;
        gl_scale.dynres_levels = s.surface_scale;
        return ceiling();
    }
    if (!ceiling()) return 0;
    // Back to the full level once the next display present is done.
    gl_dynres.pending = ceiling();
    return ceiling();
}

i32 dynres_get_level(void) { return gl_pipeline_ready() && gl_dynres.enabled ? ceiling() : 0; }

i32 dynres_request_level(i32 level) {
    if (!ceiling() || !gl_pipeline_ready()) return 0;
    level = std::clamp(level, 1, ceiling());
    if (dynres_queue_level(level)) return 1;
    gl_dynres.pending = 0;
    return dynres_switch_level(level) && gl_scale.surface_scale == level ? 1 : 0;
}

void dynres_get_switch_stats(DynresSwitchStats* out) {
    if (!out) return;
    *out = DynresSwitchStats{};
    const bool ready = gl_pipeline_ready();
    const bool remote = render_thread_owns_context();
    out->level = !ready ? 0 : remote ? gl_recording_mirrors().scale : gl_scale.surface_scale;
    out->ceiling = ready && gl_dynres.enabled ? ceiling() : 0;
    out->pending = remote ? 0 : gl_dynres.pending;
    gl_dynres_copy_counters(out);
}

void dynres_get_present_timing(DynresPresentTiming* out) {
    if (out) *out = gl_dynres_present_timing();
}
