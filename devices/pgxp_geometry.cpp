// Geometry correction: its switches, the geometry table the perspective
// transforms write (precise 16.16 positions by integer screen position,
// valid for one geometry generation, a cell that saw two different
// positions refused until the next), and the consistency test every
// precise position the GPU is given must pass.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/gte_enhance.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "devices/pgxp_geometry_internal.h"

namespace {

struct TableCell {
    i32 x, y;          // 16.16, after the squash and the screen offsets
    u32 generation;    // geometry generation it was written in
    u32 conflict;      // 1: two different positions landed here
};
static_assert(sizeof(TableCell) == 16);

struct Geometry {
    bool correction = false;
    bool table_writes = true;
    bool precise_projection = false;
    bool culling = false;
    float tolerance = 0.5f;
    u32 generation = 1;
    TableCell* table = nullptr;
    void* (*allocate)(size_t, size_t) = nullptr;
};
Geometry s_geo;

// A coordinate on its integer: exactly on it, or, when the GTE may have
// rounded differently (precise projection on, an 11-bit value away from the
// saturation edges), within -4..+5 pixels of it. A fractional coordinate
// may lie anywhere in (-1, 2) of it.
bool coordinate_consistent(s64 d, i32 precise, i32 integer, u32 half, bool fractional) {
    if (fractional) return d >= -0xFFFF && d <= 0x1FFFF;
    const u32 sign = integer < 0 ? 1u : 0u;
    if (!s_geo.precise_projection || integer <= -1024 || integer >= 1023 || ((half >> 11) & 1) != sign ||
        ((half >> 12) & 1) != sign)
        return (precise >> 16) == integer;
    return d >= -0x3FFFF && d <= 0x4FFFF;
}

// Pixels the coordinate lies from its integer: from the cell [integer,
// integer + 1] for a fractional one, from the integer itself otherwise.
double distance_outside(s64 d, bool fractional) {
    const double p = (double)d / 65536.0;
    if (!fractional) return std::fabs(p);
    return p < 0.0 ? -p : p > 1.0 ? p - 1.0 : 0.0;
}

}  // namespace

void* pgxp_table_allocate(size_t count, size_t size) {
    return s_geo.allocate ? s_geo.allocate(count, size) : std::calloc(count, size);
}

void pgxp_set_table_allocator(void* (*allocate)(size_t count, size_t size)) {
    gte_set_view_vertex_capture(false);
    if (s_geo.correction) {
        s_geo.correction = false;
        gte_ws_update_vertex_tracking();
    }
    std::free(s_geo.table);
    s_geo.table = nullptr;
    s_geo.allocate = allocate;
}

void pgxp_set_geometry_correction(bool on) {
    if (on && !s_geo.table) s_geo.table = (TableCell*)pgxp_table_allocate(PGXP_SCREEN_CELLS, sizeof(TableCell));
    s_geo.correction = on && s_geo.table;
    pgxp_reset_lookup_counters();
    pgxp_new_geometry_generation();
    gte_ws_update_vertex_tracking();
}

bool pgxp_geometry_correction_enabled(void) { return s_geo.correction; }
void pgxp_set_table_writes(bool on) { s_geo.table_writes = on; }
bool pgxp_table_writes_enabled(void) { return s_geo.table_writes; }
void pgxp_set_precise_projection(bool on) { s_geo.precise_projection = on; }
bool pgxp_precise_projection_enabled(void) { return s_geo.precise_projection; }
void pgxp_set_culling(bool on) { s_geo.culling = on; }
bool pgxp_culling_enabled(void) { return s_geo.culling; }
void pgxp_set_tolerance(float pixels) { s_geo.tolerance = pixels; }
float pgxp_tolerance(void) { return s_geo.tolerance; }
u32 pgxp_geometry_generation(void) { return s_geo.generation; }

void pgxp_new_geometry_generation(void) {
    if (++s_geo.generation == 0) {
        // Cells of generation 1, 2, ... would be believed again.
        if (s_geo.table) std::memset(s_geo.table, 0, PGXP_SCREEN_CELLS * sizeof(TableCell));
        s_geo.generation = 1;
    }
    gte_forget_last_nclip();
}

// The caller (the perspective transform) runs this only outside native
// runs; the edges -1024 and 1023 are where SX2/SY2 saturate, so a position
// there says nothing about the vertex.
void gte_note_projection(const GteProjection* p) {
    if (!s_geo.correction || !s_geo.table_writes || !s_geo.table) return;
    if (p->sx <= -1024 || p->sx >= 1023 || p->sy <= -1024 || p->sy >= 1023) return;
    TableCell& c = s_geo.table[pgxp_screen_cell(p->sx, p->sy)];
    const i32 x = (i32)p->x, y = (i32)p->y;   // on screen, so within 32 bits
    if (c.generation != s_geo.generation) c = TableCell{x, y, s_geo.generation, 0};
    else if (c.x != x || c.y != y) c.conflict = 1;
}

bool pgxp_geometry_table_lookup(u32 screen_xy, i32* x, i32* y) {
    if (!s_geo.table || !s_geo.correction) return false;
    const s32 sx = (s16)(u16)screen_xy, sy = (s16)(u16)(screen_xy >> 16);
    if (!pgxp_screen_in_range(sx) || !pgxp_screen_in_range(sy)) return false;
    const TableCell& c = s_geo.table[pgxp_screen_cell(sx, sy)];
    if (c.generation != s_geo.generation || c.conflict) return false;
    *x = c.x;
    *y = c.y;
    return true;
}

i32 pgxp_check_precise_xy(i32 x, i32 y, i32 ix, i32 iy, u32 word, u16 flags) {
    const bool fx = flags & PGXP_X_FRACTIONAL, fy = flags & PGXP_Y_FRACTIONAL;
    const s64 dx = (s64)x - (s64)ix * 65536, dy = (s64)y - (s64)iy * 65536;
    if (!coordinate_consistent(dx, x, ix, word & 0xFFFFu, fx) || !coordinate_consistent(dy, y, iy, word >> 16, fy))
        return 1;
    const float limit = s_geo.tolerance;
    if (limit < 0.0f || std::isnan(limit)) return 0;
    if (distance_outside(dx, fx) > limit || distance_outside(dy, fy) > limit) return 2;
    return 0;
}
