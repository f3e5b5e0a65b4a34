// The generation step runs between ring records on the render thread. The
// gate ends a plan as soon as real work waits (a queued frame, a stalled
// producer), so generation never delays real frames. Each in-between
// frame borrows the VRAM surface by swapping object names with the
// generation surface; the CPU copy, the tracking of what the GPU drew and
// the draw state are saved before and given back after, so the real frame
// never sees the borrowed time.
#include "present/framegen/framegen_generate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/renderer/hd_port.h"
#include "gpu/renderer/renderer.h"
#include "present/dynres/dynres_cost_timing.h"
#include "present/effects/post_effects.h"
#include "present/framegen/framegen_budget.h"
#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_plan.h"
#include "present/framegen/framegen_plan_internal.h"
#include "present/framegen/framegen_redraw.h"
#include "present/framegen/framegen_reproject.h"
#include "present/framegen/framegen_surfaces.h"
#include "present/path/present_fit.h"
#include "present/path/present_path.h"
#include "present/path/present_recorded.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// Half a second: how recent the last generated frame must be for a queue build-up to count against
// generation.
constexpr u64 k_recent_ns = 500000000;

// Mostly a report for framegen_generate_view, but `reprojected` is also read by
// framegen_present_generated, so it must be set before that call.
FramegenGenerateView s_view = {};

// Everything a borrowed VRAM surface must give back.
struct SavedDrawState {
    i32 snapshot[FRAMEGEN_SNAPSHOT_WORDS];
    GlDrawState draw;
    GlDepthClearState depth;
    VramRect raw_stale, readback;
    bool gpu_newer;
    u64 changed_tiles[32];
    u32 tiles_generation;
    i32 wide_stencil[4];
    i32 rt_backdrop, rt_split, rt_tagging;
};

// The real object names, parked here while the global slots carry the generation surface. `level`
// is filled only for a wide slot.
struct Lent {
    GLuint framebuffer, texture, depth_stencil;
    i32 level;
};

// The choices made for one in-between frame. `source` is whichever of the two journals gets
// redrawn, and `f` is already converted for it.
struct Frame {
    const FramegenJournal* newer;
    const FramegenJournal* older;
    const FramegenJournal* source;
    double f;
    i32 wide_slot;   // e, -1 for a main frame
    i32 W;
    i32 s;
    i32 y0, y1;      // the source's rows
    i32 ny0;         // the newer journal's first row
    bool base_copied, reprojected;
    Lent real_main, real_wide;
};

// Clips the display rows to the 512 rows of VRAM: a display at row 300 with height 240 gives
// 300..512, not 300..540.
void rows(const FramegenJournal* j, i32* y0, i32* y1) {
    *y0 = std::max(j->display[1], 0);
    *y1 = std::min(j->display[1] + j->display[3], 512);
}

// With wide_slot -1 the stencil bounds stay unset, so restore_state must be given the same slot as
// this call.
void save_state(SavedDrawState* out, i32 wide_slot) {
    framegen_journal_draw_state(out->snapshot);
    out->draw = gl_draw;
    out->depth = gl_depth_clear_state();
    const GlCoherence& c = gl_coherence;
    out->raw_stale = c.raw_stale_rect;
    out->readback = c.readback_rect;
    out->gpu_newer = c.gpu_newer;
    std::memcpy(out->changed_tiles, c.changed_tiles, sizeof out->changed_tiles);
    out->tiles_generation = c.tiles_generation;
    if (wide_slot >= 0) {
        const GlWideSlot& w = gl_wide.slots[wide_slot];
        out->wide_stencil[0] = w.stencil_x0, out->wide_stencil[1] = w.stencil_x1;
        out->wide_stencil[2] = w.stencil_y0, out->wide_stencil[3] = w.stencil_y1;
    }
    const GlRenderThreadDrawState& rt = gl_rt_draw_state();
    out->rt_backdrop = rt.flat_backdrop, out->rt_split = rt.split_render_width, out->rt_tagging = rt.world_tagging;
}

void restore_state(const SavedDrawState& saved, i32 wide_slot) {
    // The setters run first and the struct copies land afterwards, so whatever the setters change
    // in gl_draw is overwritten by the exact saved contents.
    framegen_restore_draw_state(saved.snapshot, true);
    gl_draw = saved.draw;   // the pending per-primitive data of the real frame too
    gl_depth_set_clear_state(saved.depth);
    GlCoherence& c = gl_coherence;
    c.raw_stale_rect = saved.raw_stale;
    c.readback_rect = saved.readback;
    c.gpu_newer = saved.gpu_newer;
    std::memcpy(c.changed_tiles, saved.changed_tiles, sizeof c.changed_tiles);
    c.tiles_generation = saved.tiles_generation;
    if (wide_slot >= 0) {
        GlWideSlot& w = gl_wide.slots[wide_slot];
        w.stencil_x0 = saved.wide_stencil[0], w.stencil_x1 = saved.wide_stencil[1];
        w.stencil_y0 = saved.wide_stencil[2], w.stencil_y1 = saved.wide_stencil[3];
    }
    // Last on purpose: framegen_restore_draw_state sets these three from the journal snapshot, and
    // the render thread's own saved values have to win.
    gl_rt_set_widescreen_state(saved.rt_backdrop, saved.rt_split, saved.rt_tagging);
}

// The base image: the newer real frame's display area copied into the
// generation surface at the source's rows.
void base_copy(const Frame& fr, GLuint real_main, GLuint real_wide) {
    const FramegenTargets& t = framegen_targets();
    // One x, width and height serve both images, because choose_frame refused journals that differ
    // in them. With scale 2, newer row 0 and source row 240, pixel row 0 is copied to pixel row
    // 480.
    const i32 s = fr.s, x = fr.newer->display[0], w = fr.newer->display[2], h = fr.y1 - fr.y0;
    framegen_blit_rect(real_main, t.main.framebuffer, x * s, fr.ny0 * s, x * s, fr.y0 * s, w * s, h * s);
    // The wide surface holds only the widened picture, so its columns start at 0 rather than at
    // the display's x.
    if (fr.wide_slot >= 0) framegen_blit_rect(real_wide, t.wide.framebuffer, 0, fr.ny0 * s, 0, fr.y0 * s, fr.W * s, h * s);
}

// Keeps the three real names in `keep` and puts the generation surface's names in their place; no
// pixels move.
void swap_lent(GLuint* fb, GLuint* tex, GLuint* ds, Lent* keep, const FramegenSurface& with) {
    keep->framebuffer = *fb, keep->texture = *tex, keep->depth_stencil = *ds;
    *fb = with.framebuffer, *tex = with.texture, *ds = with.depth_stencil;
}

void lend_surfaces(Frame& fr) {
    const FramegenTargets& t = framegen_targets();
    swap_lent(&gl_surfaces.vram_fbo, &gl_surfaces.vram_color_texture, &gl_surfaces.vram_depth_stencil, &fr.real_main,
              t.main);
    if (fr.wide_slot >= 0) {
        GlWideSlot& w = gl_wide.slots[fr.wide_slot];
        swap_lent(&w.framebuffer, &w.texture, &w.depth_stencil, &fr.real_wide, t.wide);
        // The slot's level has to match the surface it now names, so it is parked and replaced by
        // this frame's scale.
        fr.real_wide.level = w.level;
        w.level = fr.s;
        // gl_wide.target is a second copy of the framebuffer name. Left alone, drawing to the
        // current wide target would still reach the real surface.
        if (gl_wide.target_slot == fr.wide_slot) gl_wide.target = w.framebuffer;
    }
}

// The counterpart of lend_surfaces, to be called with the same Frame. The target slot is tested
// again because the redraw in between may have selected another one.
void take_back_surfaces(const Frame& fr) {
    gl_surfaces.vram_fbo = fr.real_main.framebuffer;
    gl_surfaces.vram_color_texture = fr.real_main.texture;
    gl_surfaces.vram_depth_stencil = fr.real_main.depth_stencil;
    if (fr.wide_slot >= 0) {
        GlWideSlot& w = gl_wide.slots[fr.wide_slot];
        w.framebuffer = fr.real_wide.framebuffer, w.texture = fr.real_wide.texture;
        w.depth_stencil = fr.real_wide.depth_stencil, w.level = fr.real_wide.level;
        if (gl_wide.target_slot == fr.wide_slot) gl_wide.target = w.framebuffer;
    }
}

// D10: the strips along each view's edges that the warped geometry left
// uncovered, copied from the real image.
void edge_fill(const Frame& fr) {
    const FramegenCameraResult* est = framegen_plan_estimate(nullptr);
    const float* margins = framegen_redraw_margins();
    const FramegenTargets& t = framegen_targets();
    const bool wide = fr.wide_slot >= 0;
    // The real framebuffers come from the parked names, since gl_surfaces and the wide slot name
    // the generation surface at this point.
    const GLuint from = wide ? fr.real_wide.framebuffer : fr.real_main.framebuffer;
    const GLuint to = wide ? t.wide.framebuffer : t.main.framebuffer;
    // In the wide surface the picture sits `extra_columns` further right, so view coordinates are
    // shifted by that amount.
    const i32 e = wide ? fr.source->extra_columns : 0;
    const i32 limit = wide ? fr.W : fr.source->display[2];
    const i32 ox = wide ? 0 : fr.source->display[0];
    const i32 sy_src = fr.source->display[1];
    const u32 views = std::min<u32>(est->views, FRAMEGEN_MAX_VIEWS);
    for (u32 v = 0; v < views; ++v) {
        const float* a = est->view[v].area;
        const float* m = margins + 4 * v;
        // Rounded outwards with an exclusive end: an area from 10.2 to 99.5 without extra columns
        // covers columns 10 up to, but not including, 101.
        const i32 sx0 = std::max((i32)std::floor(a[0]) + e, 0);
        const i32 sx1 = std::min((i32)std::ceil(a[2]) + e + 1, limit);
        const i32 sy0 = std::max(sy_src + (i32)a[1], fr.y0);
        const i32 sy1 = std::min(sy_src + (i32)a[3] + 1, fr.y1);
        // A view clipped away entirely by the display has no strips.
        if (!(sx0 < sx1 && sy0 < sy1)) continue;
        // A margin of 2.3 gives ceil 3 plus one spare column, 4, and never more than the view's
        // own extent.
        auto strip = [&](float margin, i32 cap) { return std::min((i32)std::ceil(margin) + 1, cap); };
        auto copy = [&](i32 x0, i32 y0, i32 w, i32 h) {
            // Turns a source row into the same row of the newer frame: with source rows from 240
            // and newer rows from 0, row 241 is read from row 1.
            const i32 s = fr.s, ry = y0 - fr.y0 + fr.ny0;
            framegen_blit_rect(from, to, (ox + x0) * s, ry * s, (ox + x0) * s, y0 * s, w * s, h * s);
        };
        const i32 sw = sx1 - sx0, sh = sy1 - sy0;
        // The margins are ordered left, top, right, bottom. Strips overlap in the corners, where
        // the second copy writes the same pixels again.
        if (m[0] > 0.0f) copy(sx0, sy0, strip(m[0], sw), sh);
        if (m[2] > 0.0f) {
            const i32 k = strip(m[2], sw);
            copy(sx1 - k, sy0, k, sh);
        }
        if (m[1] > 0.0f) copy(sx0, sy0, sw, strip(m[1], sh));
        if (m[3] > 0.0f) {
            const i32 k = strip(m[3], sh);
            copy(sx0, sy1 - k, sw, k);
        }
    }
}

// D1 and D5: the frame's journals and geometry, or false to give up.
bool choose_frame(const FramegenPlan& plan, double f, Frame* fr) {
    *fr = Frame{};
    fr->newer = framegen_journal(plan.newer);
    fr->older = framegen_journal(plan.older);
    // Both journals must still be valid, as the plan holds only their indices.
    if (!fr->newer || !fr->older || !fr->newer->valid || !fr->older->valid || gl_scale.hires_window_mode) return false;
    if (!gl_pipeline_ready() || !gl_has_context()) return false;
    fr->wide_slot = -1;
    fr->W = gl_wide.width;
    if (fr->newer->wide) {
        // The wide surface must still have the width the journal was recorded with; after a change
        // of width the frame is given up.
        if (fr->W < 1 || fr->W != fr->newer->wide_width) return false;
        fr->wide_slot = gl_find_wide_slot(fr->newer->display[0]);
        if (fr->wide_slot < 0) return false;
    }
    const bool older_source = plan.source_is_older != 0;
    fr->source = older_source ? fr->older : fr->newer;
    // For an older source the fraction is mirrored: 0.25 becomes 0.75.
    fr->f = older_source ? 1.0 - f : f;
    rows(fr->source, &fr->y0, &fr->y1);
    i32 ny1 = 0;
    rows(fr->newer, &fr->ny0, &ny1);
    fr->s = gl_scale.surface_scale > 0 ? gl_scale.surface_scale : 1;
    // The base copy and the edge strips use a single rectangle size for both images, so column,
    // width and visible row count must agree and at least one row must remain.
    return fr->source->display[0] == fr->newer->display[0] && fr->y1 - fr->y0 == ny1 - fr->ny0 &&
           fr->y1 > fr->y0 && fr->source->display[2] == fr->newer->display[2];
}

// D1 to D12; true when the frame was drawn and presented.
bool draw_frame(const FramegenPlan& plan, double f) {
    Frame fr;
    if (!choose_frame(plan, f, &fr)) return false;
    // Pending real work is flushed while the real surface is still in place; left queued, it would
    // be drawn into the generation surface after the swap.
    gl_flush_batches();
    gl_upload_cpu_writes();
    gl_flush_wide_queue();
    gl_flush_cpu_dirty_rect();
    // The last way out before anything is saved or lent, so the early returns have nothing to
    // undo.
    if (!framegen_ensure_targets(fr.newer->wide)) return false;
    SavedDrawState saved;
    save_state(&saved, fr.wide_slot);

    const FramegenTargets& t = framegen_targets();
    const GLuint real_main = gl_surfaces.vram_fbo;
    const GLuint real_wide = fr.wide_slot >= 0 ? gl_wide.slots[fr.wide_slot].framebuffer : 0;
    FramegenSavedImage saved_image{};
    // Reprojection needs the newer frame as source, an accepted camera estimate and a saved image
    // of that frame; if one is lacking, the frame is redrawn over a copy of the real image.
    const bool reproject = framegen_method() == 1 && fr.source == fr.newer &&
                           framegen_plan_estimate(nullptr)->verdict_ok &&
                           framegen_saved_image(plan.newer, &saved_image);
    // Done before the swap, while the global names still mean the real surfaces.
    if (!reproject) base_copy(fr, real_main, real_wide);
    fr.base_copied = !reproject;

    lend_surfaces(fr);
    const i32 x = fr.source->display[0], w = fr.source->display[2];
    gl_depth_mark_stale(GL_DEPTH_FRAME);   // the generation surface's depth is not the real frame's
    // Changes the slot's stencil bounds, which save_state has recorded and restore_state puts
    // back.
    if (fr.wide_slot >= 0) gl_wide_mark_stencil_rect(fr.wide_slot, 0, fr.y0, fr.W, fr.y1);
    gl_set_synthetic_drawing(true);

    if (reproject) {
        gl_flush_batches();
        const bool wide = fr.wide_slot >= 0;
        fr.reprojected = framegen_reproject(fr.newer, fr.older, fr.f, wide ? t.wide.framebuffer : t.main.framebuffer,
                                            wide ? 0 : x, fr.y0, wide ? fr.W : w, fr.y1 - fr.y0,
                                            wide ? (float)fr.source->extra_columns : 0.0f, fr.s);
        // When reprojection fails, the base image is still owed. The names now come from the
        // parked set, because the surfaces have already been lent.
        if (!fr.reprojected) base_copy(fr, fr.real_main.framebuffer, fr.real_wide.framebuffer);
    }
    hd_port_suppress_dumps(1);
    const FramegenJournal* other = fr.source == fr.newer ? fr.older : fr.newer;
    s_view.redraw_mode = framegen_redraw_journal(other, fr.source, fr.f, fr.wide_slot >= 0 ? t.wide.framebuffer : 0,
                                                 fr.reprojected);
    hd_port_suppress_dumps(0);
    // The redraw's batches must be drawn while the generation surface is lent; flushed any later,
    // they would land in the real frame.
    gl_flush_batches();
    // Uses the margins left by the redraw, so it has to follow it. A reprojected frame needs no
    // strips.
    if (!fr.reprojected) edge_fill(fr);

    // Set before presenting, because framegen_present_generated decides from it whether to compose
    // the wide surface.
    s_view.reprojected = fr.reprojected;
    framegen_present_generated(fr.source, fr.wide_slot >= 0 ? t.wide.framebuffer : 0,
                               fr.wide_slot >= 0 ? t.wide.texture : 0, fr.newer->filter != 0,
                               fr.newer->aspect != 0 && fr.wide_slot < 0);
    gl_set_synthetic_drawing(false);
    // Real names first, then state: the replay may select the wide target again and must find the
    // real framebuffer in the slot.
    take_back_surfaces(fr);
    restore_state(saved, fr.wide_slot);
    s_view.fraction = fr.f;
    return true;
}

// G2: real work waits, or the producer stalled.
bool gate_open(const FramegenPlan& plan) {
    // Open only while no frame is queued and the stall count equals the plan's snapshot. Forced
    // mode ignores both.
    return framegen_forced() || (gl_ring_frames_queued() < 1 && gl_ring_get_stall_count() == plan.stall_snapshot);
}
}  // namespace

void framegen_restore_draw_state(const i32 snapshot[FRAMEGEN_SNAPSHOT_WORDS], bool wide) {
    const RendererBackend* t = gl_ring_direct_table();
    const i32* s = snapshot;
    t->set_semi_transparency(s[FG_SNAP_SEMI_ENABLED] != 0, (u32)s[FG_SNAP_SEMI_MODE]);
    t->set_mask_bits(s[FG_SNAP_SET_MASK] != 0, s[FG_SNAP_CHECK_MASK] != 0);
    // Four fields packed five bits apart: mask x from bit 0, mask y from 5, offset x from 10,
    // offset y from 15. Mask x 3 with offset y 1 gives 3 + 32768 = 32771.
    t->set_texture_window((u32)s[FG_SNAP_TW_MASK_X] | (u32)s[FG_SNAP_TW_MASK_Y] << 5 |
                          (u32)s[FG_SNAP_TW_OFFSET_X] << 10 | (u32)s[FG_SNAP_TW_OFFSET_Y] << 15);
    t->set_texture_color((u8)s[FG_SNAP_TEX_R], (u8)s[FG_SNAP_TEX_G], (u8)s[FG_SNAP_TEX_B], s[FG_SNAP_TEX_RAW] != 0);
    t->set_draw_area(s[FG_SNAP_AREA_LEFT], s[FG_SNAP_AREA_TOP], s[FG_SNAP_AREA_RIGHT], s[FG_SNAP_AREA_BOTTOM]);
    t->set_draw_offset(s[FG_SNAP_OFFSET_X], s[FG_SNAP_OFFSET_Y]);
    // The hooks tested for null from here on are optional in the backend table.
    if (t->set_wide_window)
        t->set_wide_window(s[FG_SNAP_WINDOW_ANCHOR] != 0, s[FG_SNAP_WINDOW_ORIGIN], s[FG_SNAP_WINDOW_LEFT],
                           s[FG_SNAP_WINDOW_RIGHT]);
    // With `wide` false the wide target is ended even if the snapshot had one active.
    if (wide && s[FG_SNAP_WIDE_ACTIVE] && t->begin_wide_target) (void)t->begin_wide_target((u32)s[FG_SNAP_WIDE_KEY]);
    else if (t->end_wide_target) t->end_wide_target();
    gl_rt_set_widescreen_state(s[FG_SNAP_FLAT_BACKDROP], s[FG_SNAP_SPLIT_WIDTH], s[FG_SNAP_WORLD_TAGGING]);
    // Precise vertices, perspective and depths belong to single primitives and are not in the
    // snapshot, so they are switched off here; restore_state brings the pending ones back through
    // gl_draw.
    if (t->set_precise_vertices) t->set_precise_vertices(false, 0, 0, 0, 0, 0, 0);
    if (t->set_perspective_w) (void)t->set_perspective_w(false, 0.0f, 0.0f, 0.0f);
    if (t->set_vertex_depths) t->set_vertex_depths(false, 0.0f, 0.0f, 0.0f);
}

void framegen_present_generated(const FramegenJournal* source, GLuint wide_framebuffer, GLuint wide_texture,
                                bool filter, bool aspect) {
    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    const PresentSettings& ps = present_settings();
    i32 rx = 0, ry = 0, rw = 0, rh = 0;
    // `aspect` forces 4:3; otherwise the player's configured ratio applies.
    present_fit_rect(W, H, aspect ? 4 : ps.aspect_num, aspect ? 3 : ps.aspect_den, &rx, &ry, &rw, &rh);
    const FramegenTargets& t = framegen_targets();
    if (wide_framebuffer && !s_view.reprojected) present_compose_wide_surface(wide_framebuffer, source->display[0]);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Viewport(0, 0, W, H);
    // The window is cleared only when the picture leaves part of it uncovered, as a picture 1440
    // wide does in a window 1920 wide.
    if (!(rx <= 0 && ry <= 0 && rw >= W && rh >= H)) {
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    const i32 y = source->display[1], h = source->display[3];
    if (!wide_framebuffer) {
        present_draw_bezel(W, H, rx, ry, rw, rh);
        // The source rectangle is given in VRAM units of 1024 by 512, whatever the surface scale;
        // the wide branch uses its own width and starts at column 0.
        present_draw_texture_rect(t.main.texture, 1024.0f, 512.0f, source->display[0], y, source->display[2], h, filter,
                                  rx, ry, rw, rh, true, true, gl_scale.effective_scale);
    } else {
        present_draw_texture_rect(wide_texture, (float)t.wide.width, 512.0f, 0, y, t.wide.width, h, filter, rx, ry, rw,
                                  rh, true, true, gl_scale.effective_scale);
    }
    // Runs after the picture has been drawn, over the picture's rectangle only.
    if (post_effect_wanted()) post_effect_chain(0, 0, rx, ry, rw, rh);
}

// Makes at most one in-between frame per call. It returns the time at which the next call is due,
// or 0 when there is nothing to wait for.
u64 framegen_generate_frames(u64 now) {
    FramegenPlan& plan = framegen_plan_state();
    if (!plan.active) return 0;   // G1
    if (!gate_open(plan)) {       // G2
        const u64 stalls = gl_ring_get_stall_count();
        const u64 last = framegen_plan_last_generated_ns();
        // Two or more queued frames without a new stall, within half a second of a generated
        // frame, lower the ceiling. A changed stall count closes the gate without that penalty.
        if (gl_ring_frames_queued() >= 2 && stalls == plan.stall_snapshot && last != 0 && now - last < k_recent_ns)
            framegen_plan_lower_ceiling(now);
        // Taking over the new count means one stall closes the gate once, not on every later call.
        plan.stall_snapshot = stalls;
        // `plan` refers to shared state that the call above may have changed, so `active` is read
        // again before the held real frame is shown.
        if (plan.active) gl_present_deferred_frame();
        return 0;
    }
    if (now < plan.deadline_ns) return plan.deadline_ns;   // G3
    // All in-between frames are done, so the held real frame is due.
    if (plan.next_index > plan.count) {                     // G4
        gl_present_deferred_frame();
        return 0;
    }
    const double f = framegen_next_fraction(now - plan.start_ns, plan.interval_ns, plan.period_ns);   // G5
    // Zero means no fraction is left to draw, and the real frame is shown at once.
    if (f == 0.0) {
        gl_present_deferred_frame();
        return 0;
    }
    ++s_view.steps;
    const bool context = gl_has_context() && gl_pipeline_ready();
    if (context) dynres_cost_timing_pause();   // G6
    // Surfaces and programs are prepared before the timing starts, so their one-time setup is not
    // charged to this frame.
    if (context && plan.newer >= 0) (void)framegen_ensure_targets(framegen_journal(plan.newer)->wide);   // G7
    if (context && framegen_method() == 1) (void)framegen_reproject_init();
    const bool timed = context && framegen_timing_begin();
    const u64 cpu0 = framegen_perf_clock_ns(), swaps0 = present_swap_ns_total();
    u32 payload_bytes = 0;
    const u8* payload = framegen_plan_payload(&payload_bytes);
    (void)present_recorded_load(payload, payload_bytes);   // G8
    const bool drawn = draw_frame(plan, f);                // G9
    s_view.drawn = drawn;
    if (timed) {                                           // G10
        const u64 cpu = framegen_perf_clock_ns() - cpu0, swaps = present_swap_ns_total() - swaps0;
        // Time spent in buffer swaps is not drawing cost: 9 ms with 6 ms of swaps counts as 3 ms.
        // The comparison prevents the unsigned difference from wrapping.
        framegen_timing_end(cpu > swaps ? cpu - swaps : 0);
    }
    // Only a frame that was really drawn is finished and counted; ending the recorded load and
    // resuming the cost timing below happen either way.
    if (drawn) {                                           // G11
        present_finish_generated();
        framegen_note_generated_present(now);
    }
    present_recorded_end();
    if (context) dynres_cost_timing_resume();              // G12
    // Advances even when drawing failed, so a frame that cannot be made is skipped instead of
    // being retried without end.
    ++plan.next_index;                                     // G13
    plan.deadline_ns = framegen_next_deadline(plan.deadline_ns, now, plan.interval_ns);
    return plan.deadline_ns;
}

FramegenGenerateView framegen_generate_view() { return s_view; }
void framegen_generate_reset_for_test() { s_view = FramegenGenerateView{}; }
