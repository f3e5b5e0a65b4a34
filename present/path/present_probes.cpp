// The present probes: the counters of presents shown and skipped and of
// dirty marks since the last take, and the present dirty map, which is the
// renderer's changed-tile map (every marking of it counts as a dirty mark,
// through its generation counter). The frame pump reads them after a
// save-state load.
#include "gpu/renderer/renderer.h"
#include "present/path/present_display.h"
#include "present/path/present_path_internal.h"
#include "present/present_frame.h"
#include "render_gl/vram/gl_coherence.h"

#include <algorithm>

void present_mark_dirty(i32 x0, i32 y0, i32 x1, i32 y1, bool set) {
    if (set) {
        if (std::min(x1, 1023) >= std::max(x0, 0) && std::min(y1, 511) >= std::max(y0, 0)) gl_mark_tiles(x0, y0, x1, y1);
    } else {
        gl_clear_tiles(x0, y0, x1, y1);
    }
}

void present_probe_reset() {
    PresentPathMemory& m = present_path_state();
    m.skipped_presents = 0;
    m.presents = 0;
    m.marks_seen = gl_coherence.tiles_generation;
}

void present_probe_take(PresentProbeCounters* out) {
    PresentPathMemory& m = present_path_state();
    if (out) *out = PresentProbeCounters{m.skipped_presents, m.presents, gl_coherence.tiles_generation - m.marks_seen,
                                         m.forced_presents};
    present_probe_reset();
}

bool present_rect_dirty(i32 x, i32 y, i32 w, i32 h) {
    if (w <= 0 || h <= 0 || renderer_get_type() != RENDERER_OPENGL) return false;
    const i32 x1 = (i32)std::min<s64>((s64)x + w, 1024) - 1, y1 = (i32)std::min<s64>((s64)y + h, 512) - 1;
    return gl_tiles_changed(std::max(x, 0), std::max(y, 0), x1, y1);
}
