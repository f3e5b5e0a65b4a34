// The display present: the displayed area of VRAM shown straight from the
// VRAM surface at the internal scale, with no CPU picture in between. A
// present whose picture cannot have changed (the same rectangle as the last
// display present, and no tile of it changed since) is skipped: nothing is
// drawn and nothing swapped, unless something else needs the swap.
#include "diag/trace.h"
#include "gpu/dl_index/ws_ui_index.h"
#include "input/menus/menu_overlay.h"
#include "present/blend/present_blend.h"
#include "present/effects/post_effects.h"
#include "present/host/present_host.h"
#include "present/path/present_display.h"
#include "present/path/present_fit.h"
#include "present/path/present_path.h"
#include "present/path/present_path_internal.h"
#include "present/path/present_recorded.h"
#include "present/present_frame.h"
#include "present/present_setup.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/window/gl_window_tiles.h"

#include <algorithm>

bool present_may_skip(const PresentSkipTest& t) {
    return t.forced_presents <= 0 && t.last_path == PRESENT_PATH_DISPLAY && t.same_rect && !t.changed &&
           !t.overlay_open && !t.refresh_matches_guest && !t.blend_active;
}

// A new frame begins: the depth of the last one no longer holds. The HUD
// counters belong to the emulation thread; a recorded present latched them
// when it was recorded.
void present_note_frame() {
    gl_depth_mark_stale(GL_DEPTH_FRAME);
    if (!gl_ring_is_render_thread()) ws_take_hud_counts();
}

namespace {
// What the display present samples: the texture, the size it is measured
// in (VRAM pixels, grown when the surface is larger than the scale in use)
// and the scale its pixels are drawn at.
struct DisplaySource {
    GLuint texture;
    float width, height;
    i32 scale;
    i32 x;   // the display's x in the texture, VRAM pixels
    GLuint framebuffer;   // the texture's; 0 for the 1x surface of the window mode
};

DisplaySource display_source(i32 x, i32 w) {
    const GlScaleState& s = gl_scale;
    DisplaySource src{gl_surfaces.vram_color_texture, 1024.0f, 512.0f, s.effective_scale, x, gl_surfaces.vram_fbo};
    // The high-resolution window keeps VRAM at 1x: the display is shown
    // from its tile, or from the 1x surface when it cannot have one.
    if (s.hires_window_mode) {
        gl_window.range_x0 = x, gl_window.range_x1 = x + w;
        if (const GlWindowTile* t = present_window_tile(x, x + w))
            return {t->texture, (float)(t->x1 - t->x0), 512.0f, s.effective_scale, x - t->x0, t->framebuffer};
        src.scale = s.surface_scale;
        src.framebuffer = 0;
    }
    if (s.allocated_scale > s.surface_scale && s.surface_scale > 0) {
        const float grow = (float)s.allocated_scale / (float)s.surface_scale;
        src.width *= grow, src.height *= grow;
    }
    return src;
}
}  // namespace

i32 present_oversize(i32 x, i32 y, i32 w, i32 h, i32 linear, bool fixed_4_3) {
    // In render-thread mode the present goes to the render thread with the
    // rest of the frame; when the ring refuses it, the context (and the
    // VRAM with it) is taken back and the present drawn here.
    if (gl_should_enqueue()) {
        const i32 args[6] = {x, y, w, h, linear, fixed_4_3 ? 1 : 0};
        if (present_record_to_ring(GL_OP_PRESENT_OVERSIZE, 6, args)) return 1;
    }
    gl_full_sync_internal("present_oversize");
    if (!gl_pipeline_ready() || !gl_has_context()) return 0;
    gl_flush_batches();
    gl_upload_cpu_writes();

    // The rectangle clipped to the VRAM, inclusive; empty counts as unchanged.
    const i32 x0 = std::max(x, 0), x1 = (i32)std::min<s64>((s64)x + w, 1024) - 1;
    const i32 y0 = std::max(y, 0), y1 = (i32)std::min<s64>((s64)y + h, 512) - 1;
    PresentPathMemory& m = present_path_state();
    const i32* last = m.last_present;
    const PresentSkipTest test = {m.forced_presents,
                                  m.last_path,
                                  last[0] == x && last[1] == y && last[2] == w && last[3] == h,
                                  gl_tiles_changed(x0, y0, x1, y1),
                                  present_overlay_open(),
                                  present_host_refresh_matches_guest(),
                                  present_blend_active()};
    const i32 where = x | y << 16;
    if (present_may_skip(test)) {
        ++m.skipped_presents;
        trace_gpu_timeline_event(7, 2, where);
        present_note_frame();
        gl_dynres_apply_pending();
        return 1;
    }
    present_note_frame();
    // The tile first: making it or replaying queued drawing into it binds
    // other framebuffers.
    const DisplaySource src = display_source(x, w);

    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    const PresentSettings& s = present_settings();
    i32 rx = 0, ry = 0, rw = 0, rh = 0;
    present_fit_rect(W, H, fixed_4_3 ? 4 : s.aspect_num, fixed_4_3 ? 3 : s.aspect_den, &rx, &ry, &rw, &rh);
    const bool covers = rx <= 0 && ry <= 0 && rw >= W && rh >= H;
    present_begin_window(W, H, !covers);
    // The bloom sources of the picture, for this present or the blend
    // presents that show it.
    present_set_mask_source(src.framebuffer, src.texture, src.width, src.height, src.x, y, w, h);
    // Temporal blending captures the picture; its blend presents draw and swap.
    if (present_blend_capture(src.framebuffer, src.x, y, w, h, linear != 0, fixed_4_3, 0)) {
        present_store_source(src.framebuffer, src.x, y, w, h, fixed_4_3, linear != 0);
        present_blend_pump();
    } else {
        present_draw_bezel(W, H, rx, ry, rw, rh);
        present_draw_texture_rect(src.texture, src.width, src.height, src.x, y, w, h, linear != 0, rx, ry, rw, rh,
                                  true, true, src.scale);
        present_record(PRESENT_PATH_DISPLAY, x, y, w, h, rx, ry, rw, rh);
        trace_gpu_timeline_event(6, 2, where);
        present_save_last_frame();
        present_finish_counted();
    }

    present_mark_dirty(x0, y0, x1, y1, false);
    present_end_real(PRESENT_PATH_DISPLAY);
    m.last_present[0] = x, m.last_present[1] = y, m.last_present[2] = w, m.last_present[3] = h;
    // A level asked for while presenting (switching off) applies between frames.
    gl_dynres_apply_pending();
    return 1;
}
