// The tile table of the high-resolution window: finding the tile of a
// display range, making one (merged with the others where the limits
// allow), and the messages.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/window/gl_window_tiles.h"

// Keeps the table of high-resolution tiles and decides when one is reused, merged or built. A
// request first looks for a tile that covers it whole, then tries ever smaller merges until one
// fits the limits. A new tile is seeded from the 1x surface and from the older tiles before those
// it replaces are deleted, and its stencil is rebuilt last. Live tiles fill the first `count`
// slots without gaps; making a tile can move them, so a returned pointer holds only until the next
// change to the table.
GlWindowTiles gl_window = {};

namespace {
// Accepts a half-built tile, since names still 0 are skipped, and zeroes the entry so that it
// cannot be deleted twice.
void delete_tile(GlWindowTile* t) {
    if (t->framebuffer) gl.DeleteFramebuffers(1, &t->framebuffer);
    if (t->texture) gl.DeleteTextures(1, &t->texture);
    if (t->depth_stencil) gl.DeleteRenderbuffers(1, &t->depth_stencil);
    *t = GlWindowTile{};
}

const char* plural(i32 n) { return n == 1 ? "" : "s"; }

// The 1x surface's columns [a, b) scaled into the tile, then the columns
// of existing tiles that overlap it, already at E.
void seed_tile(const GlWindowTile& t) {
    const i32 e = gl_scale.effective_scale, s = gl_scale.surface_scale;
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, t.framebuffer);
    // Nearest filtering repeats each surface pixel as a block, so colours and mask bits stay
    // exact. Only colour is copied; the stencil is rebuilt afterwards.
    gl.BlitFramebuffer(t.x0 * s, 0, t.x1 * s, 512 * s, 0, 0, (t.x1 - t.x0) * e, 512 * e, GL_COLOR_BUFFER_BIT,
                       GL_NEAREST);
    // This runs after the surface blit so that detail already at E replaces the enlarged pixels.
    // The new tile is not in the table yet, so it never reads itself.
    for (i32 i = 0; i < gl_window.count; ++i) {
        const GlWindowTile& o = gl_window.tiles[i];
        const i32 a = std::max(o.x0, t.x0), b = std::min(o.x1, t.x1);
        if (a >= b) continue;
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer);
        gl.BlitFramebuffer((a - o.x0) * e, 0, (b - o.x0) * e, 512 * e, (a - t.x0) * e, 0, (b - t.x0) * e, 512 * e,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}
}  // namespace

void gl_window_tiles_reset(bool with_context) {
    for (GlWindowTile& t : gl_window.tiles) {
        // Deleting needs a live context; without one the names are simply forgotten.
        if (with_context) delete_tile(&t);
        t = GlWindowTile{};
    }
    gl_window = GlWindowTiles{};
}

bool gl_window_has_tiles() { return gl_scale.hires_window_mode && gl_window.count > 0; }

u64 gl_window_tile_bytes(i32 columns, i32 e) {
    const u64 k = (u64)std::max(e, 1);
    // Widening to 64 bits before multiplying avoids overflow. For example, 320 columns at E = 4
    // take 320 * 4096 * 16 bytes, which is 20 MiB.
    return (u64)std::max(columns, 0) * 4096ull * k * k;
}

const GlWindowTile* present_make_window_tile(i32 a, i32 b, u32 replace_mask) {
    GlWindowTiles& w = gl_window;
    const i32 e = gl_scale.effective_scale;
    // The total describes the table after the swap: the new tile plus those kept, without the
    // replaced ones.
    u64 bytes = gl_window_tile_bytes(b - a, e);
    i32 kept = 0;
    for (i32 i = 0; i < w.count; ++i)
        if (!(replace_mask & (1u << i))) bytes += gl_window_tile_bytes(w.tiles[i].x1 - w.tiles[i].x0, e), ++kept;
    // One slot has to remain for the new tile.
    if (kept > GL_WINDOW_TILES - 1) return nullptr;
    const i32 limit = gl_scale.gpu_max_dim;
    const u64 budget = gl_scale.vram_budget_bytes;
    // A limit or budget of 0 switches its test off. With a limit of 4096 at E = 8 the 512 rows
    // just fit, and a tile may be at most 512 columns wide.
    if ((limit >= 1 && ((s64)(b - a) * e > limit || 512 * e > limit)) || (budget && bytes > budget)) return nullptr;

    const i32 pw = (b - a) * e, ph = 512 * e;
    GlWindowTile t{a, b, 0, 0, 0};
    // Clears older errors, so that the check after the allocations reports only their own.
    gl_drain_errors();
    t.texture = gl_create_texture(GL_RGBA8, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE);
    gl.GenRenderbuffers(1, &t.depth_stencil);
    gl.BindRenderbuffer(GL_RENDERBUFFER, t.depth_stencil);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, pw, ph);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool ok = !gl_drain_errors() && gl_create_framebuffer(&t.framebuffer, t.texture, t.depth_stencil);
    if (!ok) {
        // The table has not been touched yet, so a failure leaves the existing tiles usable.
        delete_tile(&t);
        if (!w.failure_reported)
            std::printf("corvane: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n",
                        pw, ph);
        w.failure_reported = true;
        return nullptr;
    }
    // Must precede the deletions below, because the replaced tiles supply part of the picture.
    seed_tile(t);
    i32 n = 0;
    // Closes the gaps while keeping creation order. The mask bits refer to the old indices, and n
    // never passes i, so no unread entry is overwritten.
    for (i32 i = 0; i < w.count; ++i) {
        if (replace_mask & (1u << i)) delete_tile(&w.tiles[i]);
        else w.tiles[n++] = w.tiles[i];
    }
    // Moved tiles leave copies behind. If tiles 0 and 1 of three are replaced, tile 2 moves to
    // slot 0 but its names also remain in slot 2, where a reset would delete them again.
    for (i32 i = n; i < GL_WINDOW_TILES; ++i) w.tiles[i] = GlWindowTile{};
    w.tiles[n] = t;
    w.count = n + 1;
    ++w.allocations;
    // Seeding copied colour only, so the stencil is derived from the new tile's mask bits.
    gl_stencil_from_mask(t.framebuffer, pw, ph, 0, 0, pw, ph);
    std::printf("corvane: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", a, b, e, pw, ph,
                (unsigned long long)(gl_window_tile_bytes(b - a, e) >> 20), w.count, plural(w.count));
    return &w.tiles[n];
}

const GlWindowTile* present_window_tile(i32 a, i32 b) {
    if (!gl_scale.hires_window_mode || !gl_pipeline_ready()) return nullptr;
    a = std::max(a, 0), b = std::min(b, 1024);
    if (a >= b) return nullptr;
    // Queued draws have to land before a tile is shown or a new one is seeded.
    gl_flush_wide_queue();
    GlWindowTiles& w = gl_window;
    for (i32 i = 0; i < w.count; ++i)
        if (w.tiles[i].x0 <= a && b <= w.tiles[i].x1) return &w.tiles[i];
    // Widens to 64-column boundaries, so a small shift of the display can still hit the same tile:
    // [20,340) becomes [0,384).
    const i32 c = a & ~63, d = std::min((b + 63) & ~63, 1024);
    // Two merge candidates grow from here: u spans every tile, v only those that overlap the
    // request.
    i32 u0 = c, u1 = d, v0 = c, v1 = d;
    u32 all = 0, overlapping = 0;
    for (i32 i = 0; i < w.count; ++i) {
        const GlWindowTile& t = w.tiles[i];
        all |= 1u << i;
        u0 = std::min(u0, t.x0), u1 = std::max(u1, t.x1);
        if (t.x1 > c && t.x0 < d) {
            overlapping |= 1u << i;
            v0 = std::min(v0, t.x0), v1 = std::max(v1, t.x1);
        }
    }
    const GlWindowTile* made = present_make_window_tile(u0, u1, all);
    // With tiles [0,320) and [640,1024) and a request for [256,384), the tries are [0,1024), then
    // [0,384) in place of the first tile, then [256,384) beside both. At E = 8 and a limit of 4096
    // the first is too wide and the second fits by width. Tries that would repeat a refused one
    // are skipped.
    if (!made && overlapping && overlapping != all) made = present_make_window_tile(v0, v1, overlapping);
    if (!made && w.count > 0) made = present_make_window_tile(c, d, 0);
    if (made) return made;
    if (!w.failure_reported)
        std::printf("corvane: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                    "%llu MiB budget); that display presents at 1x\n",
                    c, d, gl_scale.effective_scale, w.count, plural(w.count), gl_scale.gpu_max_dim,
                    (unsigned long long)(gl_scale.vram_budget_bytes >> 20));
    w.failure_reported = true;
    return nullptr;
}

void gl_window_rebuild_stencil(i32 left, i32 top, i32 right, i32 bottom) {
    if (!gl_window_has_tiles()) return;
    const i32 e = gl_scale.effective_scale;
    for (i32 i = 0; i < gl_window.count; ++i) {
        const GlWindowTile& t = gl_window.tiles[i];
        // The right and bottom edges are inclusive, hence the + 1 here and in the height.
        const i32 a = std::max(left, t.x0), b = std::min(right + 1, t.x1);
        if (a >= b) continue;
        gl_stencil_from_mask(t.framebuffer, (t.x1 - t.x0) * e, 512 * e, (a - t.x0) * e, top * e, (b - a) * e,
                             (bottom - top + 1) * e);
    }
}
