// State of the widescreen engine shared by its files (settings, frame
// marks, decision latches). Not for use outside the engine.
#pragma once
#include "gpu/widescreen/widescreen.h"

constexpr i32 WS_MAX_STATE_VALUES = 16;
constexpr u32 WS_FRAME_NEVER = (u32)-1000;   // a mark long before frame 0

// A guest word and the values that make a state test true.
struct WsStateWord {
    u32 addr;
    u32 values[WS_MAX_STATE_VALUES];
    i32 count;
};

// Initialised as at power-on; a GPU reset or state load restores this.
struct WsFrameHistory {
    u32 vertex_frame = (u32)-1;   // frame of vertices_this_frame
    i32 vertices_this_frame = 0, vertices_prev_frame = 0;
    u32 last_3d_frame = WS_FRAME_NEVER;        // >= 3 GTE vertices (only while gte_game_mode)
    u32 last_world3d_frame = WS_FRAME_NEVER;   // >= 48 GTE vertices
    u32 world3d_run_frame = WS_FRAME_NEVER;    // a world-3D frame right after another
    u32 last_sprite_tag_frame = WS_FRAME_NEVER;
    // The 3D-activity latch of the native-4:3 decision.
    bool latched = false, prev_valid = false;
    u32 since_frame = 0, prev_frame = 0;
};

struct WsEngine {
    WsSettings s;
    WsStateWord gameplay;
    WsStateWord local_viewport;
    WsFrameHistory h;
    bool movie, movie_valid;   // movie verdict of movie_frame
    u32 movie_frame;
    i32 squash_margin;         // the mode-1 margin before the guard, from the ratio
};
extern WsEngine g_ws;

struct GpuFrameEvidence;
// Where the frame decisions take the frame number, the GP0 processor's
// off-screen evidence and the MDEC's recency (the GPU and the MDEC unless
// replaced, e.g. by a test); null restores them.
struct WsFrameSources {
    u32 (*frame_now)();
    void (*frame_evidence)(GpuFrameEvidence* out);
    bool (*mdec_recent)(u32 n);
};
void ws_set_frame_sources(const WsFrameSources* sources);

u32 ws_now();                          // the frame number
inline bool ws_within(u32 mark, u32 now, u32 frames) { return now - mark <= frames; }
void ws_frame_evidence(GpuFrameEvidence* out);
bool ws_state_word_matches(const WsStateWord& w);
bool ws_split_rule_holds();            // rule 1 of game mode (the split picture is up)
bool ws_force_2d_env();                // PSX_WS_FORCE_2D, read once
i32 ws_display_view_width();           // display width, 320 when it reports 0
struct GpuDisplayInfo;
// The draw area (GpuState) reaches into the shown half of an active split
// (columns overlap, bottom not above top) ...
bool ws_draw_area_targets_split_half(const GpuDisplayInfo& d);
// ... or overlaps a plain (15-bit, shown) display's area in both axes.
bool ws_draw_area_targets_display(const GpuDisplayInfo& d);
