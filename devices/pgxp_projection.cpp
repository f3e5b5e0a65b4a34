// Precision tracking of the perspective transforms: every projected vertex
// leaves its 16.16 screen position in the SXY2 shadow, re-projected in
// double precision when precise projection is on and the result agrees
// with the integer screen position. Also the per-coordinate consistency
// rule that decides whether a precise coordinate fits its integer.
#include <algorithm>
#include <cmath>

#include "devices/gte_enhance.h"
#include "devices/pgxp_geometry.h"
#include "devices/pgxp_shadow.h"

namespace {

constexpr s64 POSITION_MIN = -0x10000000, POSITION_MAX = 0x0FFFFFFF;

// A half whose bits 11 and 12 repeat its sign holds an 11-bit screen value.
bool proper_11bit(u32 half) {
    const u32 sign = (half >> 15) & 1;
    return ((half >> 11) & 1) == sign && ((half >> 12) & 1) == sign;
}

i32 position_of(double v) {
    v = std::floor(std::max(v, -268435456.0));
    return v > 268435455.0 ? (i32)POSITION_MAX : (i32)v;
}

// A re-projected coordinate must land next to the integer the GTE stored:
// within -4..+5 pixels of it, or on it exactly at a saturation edge.
bool reprojection_agrees(i32 precise, s32 screen, u32 half) {
    if (screen > -1024 && screen < 1023 && proper_11bit(half)) {
        const s64 d = (s64)precise - ((s64)screen << 16);
        return d >= -0x3FFFF && d <= 0x4FFFF;
    }
    return (precise >> 16) == screen;
}

}  // namespace

bool pgxp_coordinate_consistent(i32 precise, u32 half, bool fractional) {
    return pgxp_coordinate_passes(precise, half & 0xFFFFu, fractional);
}

bool pgxp_reproject_vertex(const GteProjection* p, i32* x, i32* y) {
    if (p->sf != 1 || p->ir1_saturated || p->ir2_saturated || p->sz3_saturated) return false;
    const s64 z = p->sum[2];
    if (p->h >= 2 * p->sz3 || z < 4096 || z > 0x0FFFFFFF || p->squash_den <= 0) return false;
    const double scale = (double)p->h * 65536.0 / (double)z;
    const double px = (double)p->sum[0] * scale * p->squash_num / p->squash_den + p->ofx;
    const double py = (double)p->sum[1] * scale + p->ofy;
    const i32 nx = position_of(px), ny = position_of(py);
    if (!reprojection_agrees(nx, p->sx, p->sxy & 0xFFFFu) || !reprojection_agrees(ny, p->sy, p->sxy >> 16))
        return false;
    *x = nx;
    *y = ny;
    return true;
}

void pgxp_note_projection(const GteProjection* p) {
    if (!pgxp_hooks_active || pgxp.native_run) return;
    i32 x = (i32)std::clamp(p->x, POSITION_MIN, POSITION_MAX);
    i32 y = (i32)std::clamp(p->y, POSITION_MIN, POSITION_MAX);
    if (pgxp_precise_projection_enabled()) pgxp_reproject_vertex(p, &x, &y);
    pgxp_record_sxy(x, y, p->sz3, p->sxy);
}
