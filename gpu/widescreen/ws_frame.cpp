// The engine's per-frame decisions: game mode (widening applies) and the
// native-4:3 frame (this frame is shown at 4:3), with the GTE vertex notes
// and the 3D-activity latch they read. Only the movie verdict, which needs
// the display description and the MDEC's recency, is cached per frame.
#include "core/bus/memory.h"
#include "devices/mdec.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/widescreen/ws_state.h"
#include "platform/env.h"

constexpr i32 GTE_3D_VERTICES = 3;        // a frame with this many counts as 3D
constexpr i32 GTE_WORLD_VERTICES = 48;    // ... and with this many as a 3D world
constexpr u32 GTE_3D_HOLD_FRAMES = 45;    // game mode lasts this long after 3D
constexpr u32 SPRITE_TAG_HOLD_FRAMES = 2;
constexpr u32 OFFSCREEN_LATCH_FRAMES = 6;
constexpr u32 WORLD3D_KEEP_FRAMES = 3;    // "less than": within 2 frames
constexpr u32 LATCH_HOLD_FRAMES = 7;      // "less than": within 6 frames
constexpr u32 MDEC_RECENT = 30;

static const WsFrameSources k_machine = {gpu_get_frame_counter, gpu_get_frame_evidence, mdec_is_recently_active};
static const WsFrameSources* s_src = &k_machine;

void ws_set_frame_sources(const WsFrameSources* sources) { s_src = sources ? sources : &k_machine; }
u32 ws_now() { return s_src->frame_now(); }
void ws_frame_evidence(GpuFrameEvidence* out) { s_src->frame_evidence(out); }

void ws_reset_frame_history() {
    g_ws.h = WsFrameHistory{};
    gpu_reset_frame_evidence();
}

void ws_reset_movie_verdict() { g_ws.movie_valid = false; }

bool ws_state_word_matches(const WsStateWord& w) {
    const u32 word = mem_read32(w.addr);
    for (i32 i = 0; i < w.count; ++i)
        if (w.values[i] == word) return true;
    return false;
}

bool ws_force_2d_env() {
    static int cache = -1;
    return env_switch_default_off(&cache, "PSX_WS_FORCE_2D", '1') != 0;
}

void ws_note_gte_vertices(i32 count) {
    WsFrameHistory& h = g_ws.h;
    const u32 now = ws_now();
    if (h.vertex_frame != now) {
        h.vertices_prev_frame = h.vertex_frame == now - 1 ? h.vertices_this_frame : 0;
        h.vertex_frame = now;
        h.vertices_this_frame = 0;
    }
    h.vertices_this_frame += count;
    if (g_ws.s.gte_game_mode && h.vertices_this_frame >= GTE_3D_VERTICES) h.last_3d_frame = now;
    if (h.vertices_this_frame >= GTE_WORLD_VERTICES && h.last_world3d_frame != now) {
        if (h.last_world3d_frame == now - 1) h.world3d_run_frame = now;
        h.last_world3d_frame = now;
    }
}

void ws_note_sprite_tag() { g_ws.h.last_sprite_tag_frame = ws_now(); }

bool ws_split_rule_holds() {
    return g_ws.s.split_on && g_ws.s.split_native_wide && ws_is_split_state_active();
}

bool ws_is_game_mode() {
    const WsSettings& s = g_ws.s;
    if (s.split_on && ws_split_rule_holds()) return true;
    if (g_ws.gameplay.addr != 0 && g_ws.gameplay.count > 0) return ws_state_word_matches(g_ws.gameplay);
    if (s.full_2d || ws_force_2d_env()) return true;
    const u32 now = ws_now();
    if (s.gte_game_mode && ws_within(g_ws.h.last_3d_frame, now, GTE_3D_HOLD_FRAMES)) return true;
    return ws_within(g_ws.h.last_sprite_tag_frame, now, SPRITE_TAG_HOLD_FRAMES);
}

// Whether recent 3D activity keeps this game-mode frame wide (false) or
// lets it fall back to 4:3 (true).
static bool latch_says_2d(u32 now) {
    WsFrameHistory& h = g_ws.h;
    if (h.prev_valid && (s32)(now - h.prev_frame) < 0) h.latched = false;   // time went back
    h.prev_frame = now;
    h.prev_valid = true;
    GpuFrameEvidence ev;
    s_src->frame_evidence(&ev);
    if (ws_within(ev.last_offscreen_frame, now, OFFSCREEN_LATCH_FRAMES)) {
        h.latched = true;
        h.since_frame = now;
        return false;
    }
    if (!h.latched) return true;
    if (now - h.last_world3d_frame < WORLD3D_KEEP_FRAMES) {
        h.since_frame = now;
        return false;
    }
    if (now - h.since_frame < LATCH_HOLD_FRAMES) return false;
    h.latched = false;
    return true;
}

// 2D verdict: true when the frame has no reason to be widened.
static bool frame_is_2d(u32 now) {
    const WsSettings& s = g_ws.s;
    if (!ws_is_game_mode()) {
        g_ws.h.latched = false;
        return true;
    }
    if ((s.split_on && ws_split_rule_holds()) || s.full_2d || ws_force_2d_env() || s.gte_game_mode) return false;
    if (ws_cover_verdict_current(now)) {
        g_ws.h.latched = false;
        return true;
    }
    return latch_says_2d(now);
}

// A 24-bit display or a recent MDEC decode: a movie plays.
static bool movie_playing(u32 now) {
    if (g_ws.movie_valid && g_ws.movie_frame == now) return g_ws.movie;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    g_ws.movie = d.depth24 != 0 || s_src->mdec_recent(MDEC_RECENT);
    g_ws.movie_frame = now;
    g_ws.movie_valid = true;
    return g_ws.movie;
}

bool ws_is_native_43_frame() {
    if (g_ws.s.mode == 0) return false;
    const u32 now = ws_now();
    if (frame_is_2d(now)) return true;
    return movie_playing(now);
}

bool ws_is_native_wide_frame() { return g_ws.s.mode == 2 && !ws_is_native_43_frame(); }
