// Geometry correction and view-vertex capture in their neutral form until
// they are built: both off. The precise-projection switch only holds its
// value (off until the settings turn it on).
#include "devices/pgxp_geometry.h"

static bool s_precise_projection = false;
void pgxp_set_precise_projection(bool on) { s_precise_projection = on; }
bool pgxp_precise_projection_enabled(void) { return s_precise_projection; }

bool pgxp_geometry_correction_enabled(void) { return false; }
void pgxp_new_geometry_generation(void) {}
bool gte_view_vertex_capture_enabled(void) { return false; }
void gte_capture_view_vertex(const GteProjection*, u32) {}
bool pgxp_has_vertex(u32, u32, i32, i32) { return false; }

i32 pgxp_get_vertex(u32, u32, i32 ix, i32 iy, i32* x, i32* y, s16* z) {
    *x = ix * 65536, *y = iy * 65536, *z = 0;
    return 0;
}
bool pgxp_lookup_screen_vertex(u32, u32, i32*, i32*, u16*) { return false; }
void pgxp_note_vertex_matches(i32) {}
void pgxp_log_triangle(const PgxpTriangleLog*) {}
void gte_set_view_vertex_capture(bool) {}
i32 gte_lookup_view_vertex(u32, GteViewVertex*) { return 0; }
