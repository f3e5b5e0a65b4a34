// View-vertex capture: every vertex a perspective transform projects leaves
// its view-space position in a ring of records, and the screen cell it
// landed on names the record (two at most: the same 3D point projected
// twice keeps one, two different points mark the cell ambiguous once a
// third arrives). Frame generation asks which 3D point lies behind a GPU
// vertex. Cells count only in the frame they were written and the four
// after it.
#include <cstdlib>

#include "core/dispatch/boot_point.h"
#include "devices/gte_enhance.h"
#include "devices/pgxp_geometry.h"
#include "devices/pgxp_geometry_internal.h"

namespace {

constexpr u32 RING_RECORDS = 131072;
constexpr u32 RING_MASK = RING_RECORDS - 1;
constexpr u32 FRAME_MASK = 0x7FFFFFFF;
constexpr u32 AMBIGUOUS = 1;   // stamp bit 0; the frame sits above it
constexpr i32 SAME_POINT = 2;  // view units a repeated point may move by
constexpr u32 MAX_AGE = 4;     // frames a cell is believed after its own

struct CaptureCell {
    u32 best, second;   // record ids, 0 = none
    u32 stamp;          // frame << 1 | AMBIGUOUS
};

struct Capture {
    CaptureCell* cells = nullptr;
    GteViewVertex* ring = nullptr;
    u32 last_id = 0;
};
Capture s_cap;

u32 next_id(void) {
    if (++s_cap.last_id == 0) s_cap.last_id = 1;
    return s_cap.last_id;
}

// The record of id n while the ring still holds it.
const GteViewVertex* live(u32 id) {
    const GteViewVertex& r = s_cap.ring[id & RING_MASK];
    return id != 0 && r.id == id ? &r : nullptr;
}

inline bool near(i32 a, i32 b) { return (s64)a - b >= -SAME_POINT && (s64)a - b <= SAME_POINT; }
bool same_point(const GteViewVertex& a, const GteViewVertex& b) {
    return near(a.view_x, b.view_x) && near(a.view_y, b.view_y) && near(a.view_z, b.view_z);
}

void free_tables(void) {
    std::free(s_cap.cells);
    std::free(s_cap.ring);
    s_cap.cells = nullptr;
    s_cap.ring = nullptr;
}

void put_u32(u8* out, u32 v) {
    for (int i = 0; i < 4; ++i) out[i] = (u8)(v >> (8 * i));
}

}  // namespace

u32 gte_view_vertex_key(u32 site, s16 vx, s16 vy, s16 vz) {
    u8 bytes[16];
    put_u32(bytes, site);
    put_u32(bytes + 4, (u16)vx);
    put_u32(bytes + 8, (u16)vy);
    put_u32(bytes + 12, (u16)vz);
    u32 h = 0x811C9DC5u;
    for (u8 b : bytes) h = (h ^ b) * 0x01000193u;
    return h ? h : 1;
}

void gte_set_view_vertex_capture(bool on) {
    if (!on) {
        free_tables();
        return;
    }
    if (s_cap.cells) return;
    s_cap.cells = (CaptureCell*)pgxp_table_allocate(PGXP_SCREEN_CELLS, sizeof(CaptureCell));
    s_cap.ring = (GteViewVertex*)pgxp_table_allocate(RING_RECORDS, sizeof(GteViewVertex));
    if (!s_cap.cells || !s_cap.ring) free_tables();
}

bool gte_view_vertex_capture_enabled(void) { return s_cap.cells != nullptr; }

void gte_capture_view_vertex(const GteProjection* p, u32 site) {
    if (!s_cap.cells || !pgxp_screen_in_range(p->sx) || !pgxp_screen_in_range(p->sy)) return;
    const u32 id = next_id();
    GteViewVertex& r = s_cap.ring[id & RING_MASK];
    r = GteViewVertex{id, gte_view_vertex_key(site, (s16)p->vx, (s16)p->vy, (s16)p->vz), site,
                      (i32)(p->sum[0] >> 12), (i32)(p->sum[1] >> 12), (i32)(p->sum[2] >> 12), p->h};
    const u32 frame = (clock_get_frame_count() + 1) & FRAME_MASK;
    CaptureCell& c = s_cap.cells[pgxp_screen_cell(p->sx, p->sy)];
    if (c.stamp >> 1 != frame) {
        c = CaptureCell{id, 0, frame << 1};
        return;
    }
    const GteViewVertex* best = live(c.best);
    if (best && same_point(*best, r)) {
        if (r.key < best->key) c.best = id;
        return;
    }
    if (c.second == 0) {
        c.second = id;
        return;
    }
    const GteViewVertex* second = live(c.second);
    if (!second || !same_point(*second, r)) c.stamp |= AMBIGUOUS;
    else if (r.key < second->key) c.second = id;
}

i32 gte_lookup_view_vertex(u32 screen_xy, GteViewVertex out[2]) {
    if (!s_cap.cells) return 0;
    const s32 x = (s16)(u16)screen_xy, y = (s16)(u16)(screen_xy >> 16);
    if (!pgxp_screen_in_range(x) || !pgxp_screen_in_range(y)) return 0;
    const CaptureCell& c = s_cap.cells[pgxp_screen_cell(x, y)];
    if (c.best == 0 || (c.stamp & AMBIGUOUS)) return 0;
    const u32 now = clock_get_frame_count();
    if (((now - (c.stamp >> 1) + 1) & FRAME_MASK) > MAX_AGE) return 0;
    i32 n = 0;
    if (const GteViewVertex* r = live(c.best)) out[n++] = *r;
    if (const GteViewVertex* r = live(c.second)) out[n++] = *r;
    return n;
}
