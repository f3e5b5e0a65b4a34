// The texture area a textured draw samples, as both the lookup and the dump
// requests take it, and the VRAM rectangle it stands for.
#pragma once
#include "gpu/renderer/hd_port.h"
#include "hd_textures/tracking/tracking_types.h"

// Builds the query of a textured draw from what the GPU's tracker port
// reports (texture page attribute, palette position, texel box, texture
// window word in the layout of command E2). False, with *out untouched,
// for a null box or VRAM, colour mode 3, or a box outside 0..255.
bool texture_query_from_draw(u32 texpage, u32 clut_x, u32 clut_y, const UvBox* box, u32 texture_window,
                             const u16* vram, TextureQuery* out);

// The VRAM rectangle a query samples; false for a query that is no valid
// page area (see the .cpp).
bool page_request_rect(const TextureQuery* request, VramRect* rect);

// Touching edges do not overlap.
inline bool rects_overlap(const VramRect& a, const VramRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}
// Halfwords a page is wide: 64, 128 or 256 by mode.
inline u32 page_width_halfwords(u8 mode) { return 64u << (mode > 2 ? 2 : mode); }
// Palette halfwords from clut_x: 16 (P4) or 256 (P8), cut at column 1024.
inline u32 palette_span(u8 mode, u32 clut_x) {
    const u32 n = mode == TEXTURE_MODE_P4 ? 16 : 256;
    return clut_x >= 1024 ? 0 : (n < 1024 - clut_x ? n : 1024 - clut_x);
}
