// The scale report of the launcher's status line and the probes.
#include "render_gl/context/gl_context.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/surfaces/gl_scale.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/window/gl_window_tiles.h"

// Fills the report even before the pipeline is ready, with the fields that depend on live surfaces
// at 0, and returns 1 only when it is ready. A null out returns 0.
i32 scale_info(GlScaleInfo* out) {
    if (!out) return 0;
    const GlScaleState& s = gl_scale;
    const bool ready = gl_pipeline_ready();
    *out = GlScaleInfo{};
    out->requested = s.requested_scale;
    out->effective = ready ? s.effective_scale : 0;
    // While the limits still hold their defaults (no GPU limit, 2 GiB) this gives 22, since 4 MiB
    // * 22 * 22 fits and 23 does not.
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
    // The tile holding the current window range, else the first.
    const GlWindowTiles& w = gl_window;
    if (w.count > 0) {
        const GlWindowTile* t = &w.tiles[0];
        for (i32 i = 0; i < w.count; ++i)
            if (w.tiles[i].x0 <= w.range_x0 && w.range_x1 <= w.tiles[i].x1) {
                t = &w.tiles[i];
                break;
            }
        const i32 e = s.effective_scale;
        out->tile_x = t->x0;
        out->tile_width = t->x1 - t->x0;
        // A tile 320 wide at effective scale 8 reports 2560 by 4096 pixels.
        out->tile_pixel_width = out->tile_width * e;
        out->tile_pixel_height = 512 * e;
        // Summed over the whole tile list, unlike the tile fields above, which describe the one
        // chosen tile; the shift to MiB comes last so that small tiles are not rounded away one by
        // one.
        u64 bytes = 0;
        for (i32 i = 0; i < w.count; ++i) bytes += gl_window_tile_bytes(w.tiles[i].x1 - w.tiles[i].x0, e);
        out->window_mib = (i32)(bytes >> 20);
    }
    out->window_allocations = (i32)w.allocations;
    out->tile_count = w.count;
    return ready ? 1 : 0;
}
