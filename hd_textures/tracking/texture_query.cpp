/*
 * Unpacks a draw's texture page and window words into a TextureQuery, then turns such a query into
 * halfwords of VRAM. Building checks the texel box and colour mode; the page's place in VRAM is
 * judged later by page_request_rect, so a query that was built can still be refused.
 */
#include "hd_textures/tracking/texture_query.h"

#include "hd_textures/names/vram_hash.h"

namespace {
// The texture window maps every texel coordinate; the mapping is not
// monotonic, so the bounds come from visiting each value.
void window_bounds(i32 lo, i32 hi, u32 mask, u32 offset, u8* out_min, u8* out_max) {
    // Mask and offset count in steps of 8 texels. With mask 1 and offset 0, texels 6 to 9 map to
    // 6, 7, 0 and 1, so the bounds are 0 and 7.
    const u32 keep = ~(mask * 8);
    const u32 set = (offset & mask) * 8;
    u32 mn = 255, mx = 0;
    for (i32 t = lo; t <= hi; ++t) {
        const u32 m = (((u32)t & keep) | set) & 255;
        if (m < mn) mn = m;
        if (m > mx) mx = m;
    }
    *out_min = (u8)mn;
    *out_max = (u8)mx;
}
}  // namespace

bool texture_query_from_draw(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 texture_window,
                             const u16* vram, TextureQuery* out) {
    if (!box || !vram || !out) return false;
    const u32 mode = (texpage >> 7) & 3;
    if (mode == 3) return false;
    // These checks keep the loop in window_bounds to between 1 and 256 steps.
    if (box->u_min > 255 || box->v_min > 255) return false;
    if ((i32)box->u_min > box->u_max || box->u_max > 255) return false;
    if ((i32)box->v_min > box->v_max || box->v_max > 255) return false;
    TextureQuery q{};
    q.page_x = (u16)((texpage & 15) * 64);
    q.page_y = (texpage & 16) ? 256 : 0;
    q.mode = (u8)mode;
    window_bounds((i32)box->u_min, box->u_max, texture_window & 31, (texture_window >> 10) & 31, &q.u_min, &q.u_max);
    window_bounds((i32)box->v_min, box->v_max, (texture_window >> 5) & 31, (texture_window >> 15) & 31, &q.v_min,
                  &q.v_max);
    q.clut_x = (u16)clut_x;
    q.clut_y = (u16)clut_y;
    q.vram = vram;
    q.vram_halfwords = VRAM_HALFWORDS;
    *out = q;
    return true;
}

// Refused: no VRAM, a mode above 2, empty bounds, a page not on the 64 by
// 256 grid or running past column 1024, or an area leaving VRAM.
bool page_request_rect(const TextureQuery* request, VramRect* rect) {
    if (!request || !rect || !request->vram || request->vram_halfwords < VRAM_HALFWORDS) return false;
    const TextureQuery& q = *request;
    if (q.mode > 2 || q.u_min > q.u_max || q.v_min > q.v_max) return false;
    if (q.page_x % 64 != 0 || q.page_x >= 1024 || (q.page_y != 0 && q.page_y != 256)) return false;
    // A P8 page at column 960 would end at 1088 and is refused.
    if ((u32)q.page_x + page_width_halfwords(q.mode) > 1024) return false;
    const u32 s = texture_mode_shift(q.mode);
    // Both end texels are rounded down to halfwords before subtracting: P4 texels 3 to 4 touch
    // halfwords 0 and 1, so the width is 2.
    VramRect r{q.page_x + ((u32)q.u_min >> s), (u32)q.page_y + q.v_min, ((u32)q.u_max >> s) - ((u32)q.u_min >> s) + 1,
               (u32)q.v_max - q.v_min + 1};
    if ((u32)q.page_x + ((u32)q.u_max >> s) >= 1024 || r.y + r.height > 512) return false;
    *rect = r;
    return true;
}
