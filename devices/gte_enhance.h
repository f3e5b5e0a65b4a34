// devices/gte_enhance.h: the points where the perspective transforms and
// NCLIP hand over to the picture enhancements (field-of-view ratio,
// widescreen squash, precise screen positions, geometry table) and to the
// widescreen engine's vertex count. The GTE engine calls these; they never
// change the integer results except where stated.
#pragma once
#include "platform/types.h"

struct CpuContext;

// One transformed vertex of RTPS/RTPT, after its SXY push.
struct GteProjection {
    s32 vx, vy, vz;            // the model vertex
    s64 sum[3];                // unshifted 44-bit sums TR * 4096 + RT x V
    u32 sf;                    // 1 when the command shifts results by 12
    bool ir1_saturated, ir2_saturated, sz3_saturated;
    u32 h;                     // projection distance the division used
    u32 sz3;                   // the new SZ3
    s32 squash_num, squash_den;  // 1:1 when X was not squashed
    s32 ofx, ofy;              // the screen offsets (16.16) that X and Y include
    s64 x, y;                  // 16.16 screen position after squash and offsets, before saturation
    s32 sx, sy;                // the saturated screen position (SX2, SY2)
    u32 sxy;                   // SXY2 as stored
};

// Projection distance for a transform from H's low 16 bits (the
// field-of-view ratio; H itself when the ratio is 1:1).
u32 gte_projection_distance(u32 h);
// True while a field-of-view ratio or a squash other than 1:1 is set (kept
// by gte_set_fov_ratio and gte_set_widescreen_aspect). While it is false a
// transform takes H as it is and never squashes, so it need not ask.
extern bool gte_transform_adjusted;
// Horizontal squash of projected X for the transform about to run:
// false when X is used as it is.
bool gte_squash_ratio(const CpuContext* ctx, s32* num, s32* den);
// Per vertex, after the precision layer recorded the precise SXY2, only
// while no native module runs and precision tracking or geometry
// correction is on: writes the geometry table.
void gte_note_projection(const GteProjection* p);
// NCLIP: given the integer MAC0 (SXY0-SXY2 still in ctx), returns the MAC0
// to store, possibly replaced by the orientation of precise positions.
s32 gte_nclip_adjust(const CpuContext* ctx, s32 mac0);

// Tells the widescreen engine how many vertices a perspective transform
// command projects (1 for RTPS, 3 for RTPT), before the command runs.
void gte_ws_note_vertices(int count);
// Widescreen engine: NCLIP keeps the orientation of precise positions for
// native modules to ask (gte_nclip_sign_hook).

// What the enhancements ask of the widescreen engine (the engine unless
// replaced, e.g. by a test); null restores the engine.
struct GteWidescreenQueries {
    bool (*native_43_frame)();         // this frame is drawn at 4:3: no squash
    bool (*precise_nclip_active)();
    void (*update_vertex_tracking)();  // precision switches changed: re-decide tracking
    void (*note_vertices)(int count);  // the engine's GTE vertex count; null: not counted
};
// The machine installs the widescreen engine's answers; nullptr restores the
// neutral ones (never a 4:3 frame, no precise NCLIP, tracking follows the
// geometry table alone, no vertex count).
void gte_set_widescreen_queries(const GteWidescreenQueries* queries);
void gte_ws_update_vertex_tracking();

// Picture settings, set by start-up's display set-up.
// Horizontal squash of projected X for a target picture aspect w:h (4:3
// gives 1:1, 16:9 gives 3:4); w or h <= 0 gives 1:1.
void gte_set_widescreen_aspect(i32 w, i32 h);
void gte_get_widescreen_squash(i32* num, i32* den);
// Ratio applied to the projection distance H (1000:2000 halves it: a wider
// field of view); either <= 0 gives 1:1. Returns 1.
i32 gte_set_fov_ratio(i32 num, i32 den);
// The starting field-of-view scale from the game configuration file (its
// [video] fov_scale): above 0 and at most 8, else 1.0 with a message.
double gte_load_fov_scale(const char* game_config_path);
// Up to 32 transform sites whose results are never squashed (masked to 29
// bits); a count <= 0 clears the list. A transform's site is the guest
// return address register (r31) when it runs, masked to 29 bits: the place
// the calling function returns to, as the view-vertex capture keys it.
void gte_set_widescreen_exempt_sites(const u32* sites, s64 count);

// Native modules: the sign of the NCLIP result `value` they are about to
// test, from precise positions when the last NCLIP recorded one for it.
// `site` only feeds the diagnostic counters.
i32 gte_nclip_sign_hook(i32 value, u32 site);
// The last NCLIP's record no longer holds (a new geometry generation).
void gte_forget_last_nclip(void);
struct GteNclipCounters {
    u32 sign_calls, precise_answers;   // gte_nclip_sign_hook
    u32 culled_flips;                  // MAC0 replaced by precise culling
    u32 last_site;
};
void gte_get_nclip_counters(GteNclipCounters* out);
