// devices/pgxp_geometry.h: geometry correction. The perspective transforms
// leave their 16.16 screen positions in a geometry table indexed by the
// integer screen position; the GPU asks here, while it sets up primitives,
// for the precise position and depth behind a vertex word (from the memory
// shadow of precision tracking first, the table second) and for the
// view-space record behind a screen position (the view-vertex capture that
// frame generation uses). Emulation thread only.
#pragma once
#include <cstddef>

#include "platform/types.h"

struct GteProjection;

// Switches. Geometry correction allocates the geometry table (64 MiB,
// zeroed, kept) on its first switch-on and stays off when that fails; every
// call starts a new geometry generation and has the widescreen engine
// re-decide vertex tracking.
void pgxp_set_geometry_correction(bool on);
bool pgxp_geometry_correction_enabled(void);
// The GTE writes the table and the GPU falls back to it (on until the
// settings are applied).
void pgxp_set_table_writes(bool on);
bool pgxp_table_writes_enabled(void);
// Precise projection: the perspective transforms re-project their vertices
// in double precision, and the consistency test accepts a loose match.
void pgxp_set_precise_projection(bool on);
bool pgxp_precise_projection_enabled(void);
// Precise NCLIP may replace MAC0 (only with geometry correction on).
void pgxp_set_culling(bool on);
bool pgxp_culling_enabled(void);
// Largest distance in pixels of a precise coordinate outside its integer
// cell; negative (or NaN) = no limit. 0.5 until the settings are applied.
void pgxp_set_tolerance(float pixels);
float pgxp_tolerance(void);

// Every table cell written so far becomes stale and the last-NCLIP record
// is dropped; on a wrap the table is cleared and the count restarts at 1.
void pgxp_new_geometry_generation(void);
u32 pgxp_geometry_generation(void);

// The table cell of a packed screen position (x bits 0-15, y 16-31, both
// signed, each in -1024..1023): false when absent, stale or conflicted.
bool pgxp_geometry_table_lookup(u32 screen_xy, i32* x, i32* y);
// Is the precise 16.16 pair (x, y) believable for the integer vertex (ix,
// iy) of `word`, given the cell flags (PGXP_*; 0 for a table position)?
// 0 accepted, 1 inconsistent, 2 beyond the tolerance.
i32 pgxp_check_precise_xy(i32 x, i32 y, i32 ix, i32 iy, u32 word, u16 flags);

// The GPU's vertex lookups while it sets up primitives. source_address is
// the guest address the GPU read the word from, 0xFFFFFFFF when unknown;
// ix, iy the integer coordinates it uses. Positions are 16.16.
// pgxp_get_vertex: 2 from the memory shadow, 1 from the geometry table, 0
// none (then x = ix << 16, y = iy << 16, z = 0).
i32 pgxp_get_vertex(u32 source_address, u32 word, i32 ix, i32 iy, i32* x, i32* y, s16* z);
// The same decision, without results and without counting.
bool pgxp_has_vertex(u32 source_address, u32 word, i32 ix, i32 iy);
// Precise screen vertex and depth of a tracked vertex word (for the
// perspective weights); true only for a valid, nonzero depth.
bool pgxp_lookup_screen_vertex(u32 source_address, u32 word, i32* x, i32* y, u16* z);

// Diagnostics the GPU feeds; nothing but diagnostics reads them.
struct PgxpLookupCounters {
    u32 memory_hits, table_hits, misses;   // pgxp_get_vertex results 2, 1, 0
    u32 refused;                            // found, then failed the consistency test
    u32 depth_hits, depth_misses;           // pgxp_note_depth_lookup
    u32 triangles, vertices_matched;        // pgxp_note_vertex_matches
};
void pgxp_get_lookup_counters(PgxpLookupCounters* out);   // reset by pgxp_set_geometry_correction
void pgxp_note_depth_lookup(bool hit);
void pgxp_note_vertex_matches(i32 found);

// A triangle as primitive set-up saw it, for the precision diagnostics ring
// (65536 records, the oldest overwritten).
struct PgxpTriangleLog {
    u64 index;               // running number, set by the ring
    u32 frame, source_address, command;
    u32 found[3];            // vertex had a precise position
    i32 ix[3], iy[3];        // integer screen positions
    i32 px[3], py[3];        // precise positions, 16.16
    u32 words[3];
    s16 depths[3];
};
void pgxp_log_triangle(const PgxpTriangleLog* record);
// The record logged `back` triangles ago (0 = the last); false when none.
bool pgxp_logged_triangle(u32 back, PgxpTriangleLog* out);

// View-vertex capture: after RTPS/RTPT, each transformed vertex's view-space
// position keyed by its screen position, so that frame generation can find
// the 3D point behind a GPU vertex.
struct GteViewVertex {
    u32 id, key, site;
    i32 view_x, view_y, view_z;
    u32 h;                   // projection distance the transform used
};
// On allocates both capture tables when absent (both freed and capture off
// when either fails); off frees them.
void gte_set_view_vertex_capture(bool on);
bool gte_view_vertex_capture_enabled(void);
// After an RTPS/RTPT, once per transformed vertex; site is the guest return
// address register masked with 0x1FFFFFFF.
void gte_capture_view_vertex(const GteProjection* p, u32 site);
// 0, 1 or 2 (two candidates) records for a packed screen position.
i32 gte_lookup_view_vertex(u32 screen_xy, GteViewVertex out[2]);
// The key of a captured vertex: FNV-1a over the site and the vertex.
u32 gte_view_vertex_key(u32 site, s16 vx, s16 vy, s16 vz);

// Tests: where the geometry and capture tables come from (calloc when
// null). Setting it drops the tables held, switching geometry correction
// and the capture off, so that the next switch-on allocates again.
void pgxp_set_table_allocator(void* (*allocate)(size_t count, size_t size));
