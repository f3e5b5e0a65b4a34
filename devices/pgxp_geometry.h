// devices/pgxp_geometry.h: the geometry-correction switch and the view-vertex
// capture, as far as the GTE engine consults them.
#pragma once
#include "platform/types.h"

struct GteProjection;

bool pgxp_geometry_correction_enabled(void);
// Precise projection: the perspective transforms re-project their vertices
// in double precision, and the consistency test accepts a loose match.
void pgxp_set_precise_projection(bool on);
bool pgxp_precise_projection_enabled(void);
// Starts a new geometry-table generation (after a state load).
void pgxp_new_geometry_generation(void);

bool gte_view_vertex_capture_enabled(void);
// After an RTPS/RTPT, once per transformed vertex; site is the guest return
// address register masked with 0x1FFFFFFF.
void gte_capture_view_vertex(const GteProjection* p, u32 site);
// Whether a precise vertex exists for the vertex word at source_address
// (the GPU's textured-quad test).
bool pgxp_has_vertex(u32 source_address, u32 word, i32 ix, i32 iy);

// The GPU's vertex lookups while it sets up primitives. Positions are 16.16.
// pgxp_get_vertex: 2 from the memory shadow, 1 from the geometry table, 0
// none (then x = ix << 16, y = iy << 16, z = 0).
i32 pgxp_get_vertex(u32 source_address, u32 word, i32 ix, i32 iy, i32* x, i32* y, s16* z);
// Precise screen vertex and depth of a vertex word; true only for a nonzero depth.
bool pgxp_lookup_screen_vertex(u32 source_address, u32 word, i32* x, i32* y, u16* z);

// A triangle as primitive set-up saw it, for the precision diagnostics ring.
struct PgxpTriangleLog {
    u64 index;               // running number, set by the ring
    u32 frame, source_address, command;
    u32 found[3];            // vertex had a precise position
    i32 ix[3], iy[3];        // integer screen positions
    i32 px[3], py[3];        // precise positions, 16.16
    u32 words[3];
    s16 depths[3];
};
void pgxp_note_vertex_matches(i32 found);
void pgxp_log_triangle(const PgxpTriangleLog* record);

// View-space record of a screen position captured after RTPS/RTPT.
struct GteViewVertex {
    u32 id, key, site;
    i32 view_x, view_y, view_z;
    u32 h;
};
void gte_set_view_vertex_capture(bool on);
// 0, 1 or 2 (ambiguous) records for a packed screen position (x bits 0-15, y 16-31).
i32 gte_lookup_view_vertex(u32 screen_xy, GteViewVertex out[2]);
