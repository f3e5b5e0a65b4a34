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
// Horizontal squash of projected X for the transform about to run:
// false when X is used as it is.
bool gte_squash_ratio(const CpuContext* ctx, s32* num, s32* den);
// Per vertex, only while no native module runs and precision tracking or
// geometry correction is on: precise screen position and geometry table.
void gte_note_projection(const GteProjection* p);
// NCLIP: given the integer MAC0 (SXY0-SXY2 still in ctx), returns the MAC0
// to store, possibly replaced by the orientation of precise positions.
s32 gte_nclip_adjust(const CpuContext* ctx, s32 mac0);

// Widescreen engine: how many vertices each perspective transform command
// projects (1 for RTPS, 3 for RTPT), reported before the command runs.
void ws_note_gte_vertices(int count);

// The starting field-of-view scale from the game configuration file (its
// [video] fov_scale): above 0 and at most 8, else 1.0.
double gte_load_fov_scale(const char* game_config_path);
// Up to 32 transform sites whose results are never widened.
void gte_set_widescreen_exempt_sites(const u32* sites, i32 count);
