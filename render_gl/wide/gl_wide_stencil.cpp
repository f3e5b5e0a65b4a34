// The check-mask stencil of the native-wide surfaces: each slot keeps the
// rectangle where its stencil bit 0 may no longer mirror its alpha, and a
// rebuild over it (or only over its side parts, when the centre is rebuilt
// from VRAM anyway) brings the mirror back.
#include <algorithm>
#include <cstdlib>

#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/wide/gl_wide_queue.h"

namespace {
i32 s_full_switch = -1;   // -1 unread

// The ends are exclusive, so equal coordinates mean nothing is pending.
bool empty(const GlWideSlot& s) { return s.stencil_x1 <= s.stencil_x0 || s.stencil_y1 <= s.stencil_y0; }

void clear(GlWideSlot* s) { s->stencil_x0 = s->stencil_x1 = s->stencil_y0 = s->stencil_y1 = 0; }

// Takes 1x pixels and scales them by E. Empty or inverted ranges are ignored, which lets the
// margin flush pass its side parts unchecked.
void rebuild(const GlWideSlot& s, i32 x0, i32 x1, i32 y0, i32 y1) {
    if (x1 <= x0 || y1 <= y0) return;
    const i32 e = gl_scale.effective_scale;
    gl_stencil_from_mask(s.framebuffer, gl_wide.width * e, 512 * e, x0 * e, y0 * e, (x1 - x0) * e, (y1 - y0) * e);
}
}  // namespace

bool gl_wide_stencil_full() {
    if (s_full_switch < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        s_full_switch = v && v[0] == '1';
    }
    return s_full_switch != 0;
}

void gl_wide_forget_stencil_switch() { s_full_switch = -1; }

void gl_wide_mark_stencil_rect(i32 slot, i32 x0, i32 y0, i32 x1, i32 y1) {
    if (slot < 0 || slot >= GL_WIDE_SLOTS) return;
    GlWideSlot& s = gl_wide.slots[slot];
    x0 = std::clamp(x0, 0, gl_wide.width), x1 = std::clamp(x1, 0, gl_wide.width);
    y0 = std::clamp(y0, 0, 512), y1 = std::clamp(y1, 0, 512);
    if (x1 <= x0 || y1 <= y0) return;
    // An empty rectangle is replaced, not merged, or its zeros would pull the bounds to the top
    // left corner.
    if (empty(s)) {
        s.stencil_x0 = x0, s.stencil_x1 = x1, s.stencil_y0 = y0, s.stencil_y1 = y1;
        return;
    }
    s.stencil_x0 = std::min(s.stencil_x0, x0), s.stencil_x1 = std::max(s.stencil_x1, x1);
    s.stencil_y0 = std::min(s.stencil_y0, y0), s.stencil_y1 = std::max(s.stencil_y1, y1);
}

// Does not replay the draw queue; the callers do that first.
void gl_wide_flush_stencil_rect(i32 slot, bool margins_only) {
    if (slot < 0 || slot >= GL_WIDE_SLOTS) return;
    GlWideSlot& s = gl_wide.slots[slot];
    if (empty(s) || !s.framebuffer) return;
    const i32 m = gl_wide.extra, w = gl_wide.width;
    // With W 428, X 54 and columns 20..200 pending, the left part 20..54 is rebuilt, the right
    // part 374..200 is empty, and 54..200 stays pending. Columns 10..50 never reach the centre, so
    // nothing stays.
    if (margins_only && m > 0 && m < w - m) {
        rebuild(s, s.stencil_x0, std::min(s.stencil_x1, m), s.stencil_y0, s.stencil_y1);
        rebuild(s, std::max(s.stencil_x0, w - m), s.stencil_x1, s.stencil_y0, s.stencil_y1);
        if (s.stencil_x0 < w - m && m < s.stencil_x1) {
            s.stencil_x0 = std::max(s.stencil_x0, m);
            s.stencil_x1 = std::min(s.stencil_x1, w - m);
        } else {
            clear(&s);
        }
        return;
    }
    rebuild(s, s.stencil_x0, s.stencil_x1, s.stencil_y0, s.stencil_y1);
    clear(&s);
}

// Queued batches are drawn first, as the stencil is derived from the finished pixels. `whole`
// ignores the pending rectangles and empties them.
void gl_wide_rebuild_mask_stencil(bool whole) {
    gl_flush_wide_queue();
    const i32 e = gl_scale.effective_scale;
    const bool margins_only = gl_wide_centre_is_vram() && !gl_wide_stencil_full();
    for (i32 i = 0; i < GL_WIDE_SLOTS; ++i) {
        GlWideSlot& s = gl_wide.slots[i];
        if (!s.framebuffer) continue;
        if (whole) {
            gl_stencil_from_mask_full(s.framebuffer, gl_wide.width * e, 512 * e);
            clear(&s);
            continue;
        }
        // The full switch marks the entire surface and also turns margins_only off, so the flush
        // below covers every column.
        if (gl_wide_stencil_full() && gl_wide.width > 0) gl_wide_mark_stencil_rect(i, 0, 0, gl_wide.width, 512);
        gl_wide_flush_stencil_rect(i, margins_only);
    }
}
