// Picture enhancements of the perspective transforms, in their neutral form
// until they are built: no field-of-view change, no squash, no precise
// NCLIP, nothing recorded.
#include "devices/gte_enhance.h"

u32 gte_projection_distance(u32 h) { return h; }

bool gte_squash_ratio(const CpuContext*, s32* num, s32* den) {
    *num = 1;
    *den = 1;
    return false;
}

void gte_note_projection(const GteProjection*) {}

s32 gte_nclip_adjust(const CpuContext*, s32 mac0) { return mac0; }

// Until the field-of-view change exists the scale stays 1.0 (faithful).
double gte_load_fov_scale(const char*) { return 1.0; }

void gte_set_widescreen_exempt_sites(const u32*, i32) {}
