/*
 * Tracks which keys own a wide surface without touching GL. Configuring resets the slots, and
 * beginning a target claims a slot first and then sets the flag from the lookup, so a full table
 * or a too small GPU limit leaves it 0.
 */
#include "render_gl/ring/gl_wide_mirror.h"

namespace {
bool has_key(const GlRecordingMirrors* m, i32 key) {
    for (i32 k : m->wide_keys)
        if (k == key) return true;
    return false;
}
}  // namespace

void gl_mirror_configure_wide(GlRecordingMirrors* m, i32 width, i32 extra) {
    if (width <= 0 || width != m->wide_width) {
        for (i32& k : m->wide_keys) k = -1;
        m->wide_target_active = 0;
    }
    m->wide_width = width > 0 ? width : 0;
    m->wide_extra_columns = width > 0 ? extra : 0;
}

void gl_mirror_claim_key(GlRecordingMirrors* m, i32 key, i32 gpu_max_dim) {
    if (m->wide_width <= 0 || has_key(m, key)) return;
    const s64 scale = m->scale;
    // Width and height must both fit: at scale 4 a width of 400 needs 1600, but the 512 rows need
    // 2048.
    if (gpu_max_dim > 0 && (gpu_max_dim < m->wide_width * scale || gpu_max_dim < scale * 512)) return;
    for (i32& k : m->wide_keys)
        if (k == -1) {
            k = key;
            return;
        }
}

i32 gl_mirror_begin_wide(GlRecordingMirrors* m, i32 key, i32 gpu_max_dim) {
    gl_mirror_claim_key(m, key, gpu_max_dim);
    m->wide_target_active = m->wide_width > 0 && has_key(m, key);
    return m->wide_target_active;
}
