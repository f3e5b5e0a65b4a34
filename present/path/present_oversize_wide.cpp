// The native-wide present: the display buffer's wide surface (the 4:3
// picture with extra columns on both sides), its centre refreshed from the
// VRAM surface, shown at the display aspect. Skipped like the display
// present when nothing in its rows changed since the last wide present of
// the same surface.
#include <algorithm>

#include "diag/trace.h"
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
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// In render-thread mode: whether the emulation thread's mirrors know a
// wide surface for the key, so that the render thread will find one.
bool mirrors_know(i32 key) {
    const GlRecordingMirrors m = gl_recording_mirrors();
    if (m.wide_width <= 0) return false;
    for (i32 k : m.wide_keys)
        if (k == key) return true;
    return false;
}
}  // namespace

i32 present_oversize_wide(i32 key, i32 y, i32 h, i32 linear) {
    if (gl_should_enqueue()) {
        if (!gl_has_context() || !gl_pipeline_ready() || !mirrors_know(key)) return 0;
        const i32 args[4] = {key, y, h, linear};
        if (present_record_to_ring(GL_OP_PRESENT_OVERSIZE_WIDE, 4, args)) return 1;
    }
    gl_full_sync_internal("present_oversize");
    const GlWideState& w = gl_wide;
    if (!gl_has_context() || !gl_pipeline_ready() || w.width <= 0) return 0;
    const i32 slot_index = gl_find_wide_slot(key);
    if (slot_index < 0) return 0;
    GlWideSlot& slot = gl_wide.slots[slot_index];

    const i32 first = std::max(y, 0), end = std::min(y + h, 512);
    if (gl_scale.dynres_levels > 0 && end > first) {
        const bool none = slot.shown_end <= slot.shown_first;
        slot.shown_first = none ? first : std::min(slot.shown_first, first);
        slot.shown_end = none ? end : std::max(slot.shown_end, end);
    }
    gl_flush_batches();
    gl_upload_cpu_writes();
    gl_flush_wide_queue();

    PresentPathMemory& m = present_path_state();
    const i32* last = m.last_present;
    const bool changed = end > first && gl_tiles_changed(0, first, 1023, end - 1);
    const i32 where = key | y << 16;
    if (m.forced_presents <= 0 && m.last_path == PRESENT_PATH_WIDE && last[0] == key && last[1] == y &&
        last[2] == w.width && last[3] == h && !changed && !present_overlay_open() &&
        !present_host_refresh_matches_guest() && !present_blend_active()) {
        ++m.skipped_presents;
        trace_gpu_timeline_event(7, 1, where);
        present_note_frame();
        gl_dynres_apply_pending();
        return 1;
    }
    present_note_frame();
    present_compose_wide_surface(slot.framebuffer, key);

    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    const PresentSettings& s = present_settings();
    i32 rx = 0, ry = 0, rw = 0, rh = 0;
    present_fit_rect(W, H, s.aspect_num, s.aspect_den, &rx, &ry, &rw, &rh);
    const bool covers = rx <= 0 && ry <= 0 && rw >= W && rh >= H;
    present_begin_window(W, H, !covers);
    const i32 scale = gl_scale.effective_scale;
    // A surface kept at a higher level than the scale in use is sampled in part.
    const float f = slot.level > scale && scale > 0 ? (float)slot.level / (float)scale : 1.0f;
    // The bloom sources of the picture, for this present or the blend
    // presents that show it.
    present_set_mask_source(slot.framebuffer, slot.texture, (float)w.width * f, 512.0f * f, 0, y, w.width, h);
    // The VRAM picture in the centre carries its own bloom sources.
    if (!gl_scale.hires_window_mode && gl_wide_centre_is_vram() && 2 * w.extra < w.width) {
        const GlScaleState& sc = gl_scale;
        const float k = sc.allocated_scale > sc.surface_scale && sc.surface_scale > 0
                            ? (float)sc.allocated_scale / (float)sc.surface_scale
                            : 1.0f;
        present_set_wide_mask_source(gl_surfaces.vram_fbo, gl_surfaces.vram_color_texture, 1024.0f * k, 512.0f * k,
                                     key, y, w.width - 2 * w.extra, h, w.extra, w.width);
    }
    if (present_blend_capture(slot.framebuffer, 0, y, w.width, h, linear != 0, false, 1)) {
        present_store_source(slot.framebuffer, 0, y, w.width, h, false, linear != 0);
        present_blend_pump();
    } else {
        present_draw_bezel(W, H, rx, ry, rw, rh);
        present_draw_texture_rect(slot.texture, (float)w.width * f, 512.0f * f, 0, y, w.width, h, linear != 0, rx, ry,
                                  rw, rh, true, true, scale);
        present_record(PRESENT_PATH_WIDE, key, y, w.width, h, rx, ry, rw, rh);
        trace_gpu_timeline_event(6, 1, where);
        present_save_last_frame();
        present_finish_counted();
    }

    if (end > first) present_mark_dirty(0, first, 1023, end - 1, false);
    present_end_real(PRESENT_PATH_WIDE);
    m.last_present[0] = key, m.last_present[1] = y, m.last_present[2] = w.width, m.last_present[3] = h;
    gl_dynres_apply_pending();
    return 1;
}
