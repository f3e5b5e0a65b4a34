// The widescreen status snapshot for diagnostics and the frame pump's ring.
#include "gpu/dl_index/display_list_index.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/ws_sites/ws_sites.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/dl_index/ws_ui_index.h"

// Fills the caller's WsStatus in one pass from the engine's settings and frame history, the GPU's
// frame evidence, and the counters of the angle sites, the cone sites and the display-list index.
// The frame number is read once, so the vertex count and the backdrop verdict are judged against
// the same frame. A null pointer is ignored.
void ws_get_status(WsStatus* out) {
    if (!out) return;
    const WsSettings& s = g_ws.s;
    const u32 now = ws_now();
    *out = WsStatus{};
    out->configured = s.squash_num != s.squash_den;
    out->native_43 = ws_is_native_43_frame();
    out->active = out->configured && !out->native_43;
    out->game_mode = ws_is_game_mode();
    out->margin = ws_get_margin();
    out->site_margin = ws_get_site_margin();
    out->squash_den = s.squash_den;
    out->squash_num = s.squash_num;
    out->mode = s.mode;
    out->nw_extra_total = ws_get_nw_extra_total();
    // The total covers both sides: 106 gives 53 on each.
    out->nw_extra_left = out->nw_extra_right = out->nw_extra_total / 2;
    out->frame_counter = now;
    out->last_sprite_tag_frame = g_ws.h.last_sprite_tag_frame;
    GpuFrameEvidence ev;
    ws_frame_evidence(&ev);
    out->last_shaded_frame = ev.last_shaded_frame;
    // While vertex_frame is still now - 1, the count kept as this frame's belongs to the previous
    // frame. Once it equals now, that older count is in vertices_prev_frame; any other mark
    // reports 0.
    out->gte_vertices_prev_frame = g_ws.h.vertex_frame == now - 1 ? g_ws.h.vertices_this_frame
                                   : g_ws.h.vertex_frame == now   ? g_ws.h.vertices_prev_frame
                                                                  : 0;
    out->world3d_run_frame = g_ws.h.world3d_run_frame;
    out->offscreen_polys_prev_frame = (i32)ev.prev_offscreen_count;
    out->last_offscreen_poly_frame = ev.last_offscreen_frame;
    out->auto_ui_squash = s.auto_ui_squash;
    out->auto_ui_in_place = s.auto_ui_in_place;
    out->auto_ui_proportional = s.auto_ui_proportional;
    WsAngleSiteStats angle;
    ws_get_angle_site_stats(&angle);
    out->angle_calls = angle.calls;
    out->angle_unchanged = angle.unchanged;
    WsAspectConeCounters cone;
    ws_get_aspect_cone_totals(&cone);
    out->cone_calls = cone.calls;
    out->cone_dropped = cone.dropped + cone.dropped_queue;
    WsIndexCounters c;
    ws_index_get_counters(&c);
    out->index_generation = ws_ui_index_generation();
    out->index_items = ws_ui_item_count();
    out->index_packets = ws_index_packet_count();
    out->index_invalidations = c.invalidations;
    out->backdrop_gap_current = ws_cover_verdict_current(now);
}
