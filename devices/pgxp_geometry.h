// devices/pgxp_geometry.h: the geometry-correction switch and the view-vertex
// capture, as far as the GTE engine consults them.
#pragma once
#include "platform/types.h"

struct GteProjection;

bool pgxp_geometry_correction_enabled(void);
// Starts a new geometry-table generation (after a state load).
void pgxp_new_geometry_generation(void);

bool gte_view_vertex_capture_enabled(void);
// After an RTPS/RTPT, once per transformed vertex; site is the guest return
// address register masked with 0x1FFFFFFF.
void gte_capture_view_vertex(const GteProjection* p, u32 site);
// Whether a precise vertex exists for the vertex word at source_address
// (the GPU's textured-quad test).
bool pgxp_has_vertex(u32 source_address, u32 word, i32 ix, i32 iy);
