// The GPU's vertex lookups: the precise position behind a vertex word,
// from the memory shadow of the word the GPU read (precision tracking) or
// else from the geometry table at the word's screen position, moved onto
// the GPU's own integer coordinates and checked for consistency; the depth
// of a tracked word for perspective weights; and the diagnostics the
// primitive set-up feeds (counters, the triangle ring).
#include "devices/pgxp_geometry.h"
#include "devices/pgxp_geometry_internal.h"
#include "devices/pgxp_shadow.h"

namespace {

constexpr u16 BOTH_VALID = PGXP_X_VALID | PGXP_Y_VALID;
constexpr u32 SOURCE_UNKNOWN = 0xFFFFFFFFu;
constexpr u32 RING_RECORDS = 65536;

PgxpLookupCounters s_count;
PgxpTriangleLog s_ring[RING_RECORDS];
u64 s_logged;   // records ever logged

struct Found {
    i32 x, y;
    s16 z;
    u16 flags;   // the memory cell's (fractional bits); 0 for the table
};

// The memory cell of the word the GPU read, when it still describes that
// word with both coordinates.
inline const PgxpCell* tracked_cell(u32 source_address, u32 word) {
    if (!pgxp.enabled) return nullptr;
    const PgxpCell* c = pgxp_cell_at(source_address);
    if (!c || !pgxp_current(*c) || (c->flags & BOTH_VALID) != BOTH_VALID || c->value != word) return nullptr;
    return c;
}

// A coordinate the GPU took from the low 11 bits of a half whose upper
// bits differ: the precise one moves by the same whole pixels.
inline i32 onto_gpu_integer(i32 precise, i32 gpu, u32 half) {
    const s32 whole = (s16)(u16)half;
    const s32 low11 = (s32)((u32)half << 21) >> 21;
    return gpu == low11 && gpu != whole ? (i32)((u32)precise + ((u32)(gpu - whole) << 16)) : precise;
}

// 2 memory shadow, 1 geometry table, 0 none (or refused by the test).
inline i32 find_vertex(u32 source_address, u32 word, i32 ix, i32 iy, Found* f) {
    i32 result;
    if (const PgxpCell* c = source_address != SOURCE_UNKNOWN ? tracked_cell(source_address, word) : nullptr) {
        *f = Found{c->x, c->y, (c->flags & PGXP_Z_VALID) ? c->z : (s16)0, c->flags};
        result = 2;
    } else {
        if (!pgxp_table_writes_enabled() || !pgxp_geometry_table_lookup(word, &f->x, &f->y)) return 0;
        f->z = 0;
        f->flags = 0;
        result = 1;
    }
    f->x = onto_gpu_integer(f->x, ix, word & 0xFFFFu);
    f->y = onto_gpu_integer(f->y, iy, word >> 16);
    return pgxp_check_precise_xy(f->x, f->y, ix, iy, word, f->flags) == 0 ? result : -result;
}

}  // namespace

i32 pgxp_get_vertex(u32 source_address, u32 word, i32 ix, i32 iy, i32* x, i32* y, s16* z) {
    Found f;
    const i32 r = find_vertex(source_address, word, ix, iy, &f);
    if (r > 0) {
        *x = f.x, *y = f.y, *z = f.z;
        ++(r == 2 ? s_count.memory_hits : s_count.table_hits);
        return r;
    }
    *x = (i32)((u32)ix << 16), *y = (i32)((u32)iy << 16), *z = 0;
    ++(r < 0 ? s_count.refused : s_count.misses);
    return 0;
}

bool pgxp_has_vertex(u32 source_address, u32 word, i32 ix, i32 iy) {
    Found f;
    return find_vertex(source_address, word, ix, iy, &f) > 0;
}

bool pgxp_lookup_screen_vertex(u32 source_address, u32 word, i32* x, i32* y, u16* z) {
    const PgxpCell* c = tracked_cell(source_address, word);
    if (!c) return false;
    const bool depth = (c->flags & PGXP_Z_VALID) != 0;
    *x = c->x;
    *y = c->y;
    *z = depth ? (u16)c->z : 0;
    return depth && c->z != 0;
}

void pgxp_get_lookup_counters(PgxpLookupCounters* out) { *out = s_count; }
void pgxp_reset_lookup_counters(void) { s_count = PgxpLookupCounters{}; }

void pgxp_note_depth_lookup(bool hit) { ++(hit ? s_count.depth_hits : s_count.depth_misses); }

void pgxp_note_vertex_matches(i32 found) {
    ++s_count.triangles;
    s_count.vertices_matched += (u32)found;
}

void pgxp_log_triangle(const PgxpTriangleLog* record) {
    PgxpTriangleLog& slot = s_ring[s_logged % RING_RECORDS];
    slot = *record;
    slot.index = s_logged++;
}

bool pgxp_logged_triangle(u32 back, PgxpTriangleLog* out) {
    if (back >= RING_RECORDS || back >= s_logged) return false;
    *out = s_ring[(s_logged - 1 - back) % RING_RECORDS];
    return true;
}
