// The scale report of the launcher's status line and the probes.
#include "render_gl/context/gl_context.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_scale.h"
#include "render_gl/surfaces/gl_surfaces.h"

i32 scale_info(GlScaleInfo* out) {
    if (!out) return 0;
    const GlScaleState& s = gl_scale;
    const bool ready = gl_pipeline_ready();
    *out = GlScaleInfo{};
    out->requested = s.requested_scale;
    out->effective = ready ? s.effective_scale : 0;
    out->max_scale = gl_max_scale(s.gpu_max_dim, s.vram_budget_bytes);
    out->gpu_max_dim = s.gpu_max_dim;
    out->clamp_reasons = s.clamp_reasons;
    out->retries = s.surface_retries;
    out->budget_mib = (i32)(s.vram_budget_bytes >> 20);
    out->surface_width = ready ? 1024 * s.allocated_scale : 0;
    out->surface_height = ready ? 512 * s.allocated_scale : 0;
    gl_drawable_size(&out->drawable_width, &out->drawable_height);
    out->surface_scale = ready ? s.surface_scale : 0;
    out->hires_window = s.hires_window_mode ? 1 : 0;
    out->dynres_levels = ready ? s.dynres_levels : 0;
    return ready ? 1 : 0;
}
