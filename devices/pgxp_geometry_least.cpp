// Geometry correction and view-vertex capture in their neutral form until
// they are built: both off.
#include "devices/pgxp_geometry.h"

bool pgxp_geometry_correction_enabled(void) { return false; }
void pgxp_new_geometry_generation(void) {}
bool gte_view_vertex_capture_enabled(void) { return false; }
void gte_capture_view_vertex(const GteProjection*, u32) {}
bool pgxp_has_vertex(u32, u32, i32, i32) { return false; }
