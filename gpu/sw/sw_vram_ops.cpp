// Block operations of the software backend: fill, copy, poke, read, upload
// and read-back. Coordinates wrap at the VRAM edges (and at the shadow's).
#include <algorithm>
#include <cstring>

#include "gpu/sw/sw_backend.h"
#include "gpu/sw/sw_state.h"

static u16* vram_at(i32 x, i32 y) {
    return g_sw.vram + (std::size_t)((u32)y % SW_VRAM_H) * SW_VRAM_W + (u32)x % SW_VRAM_W;
}

static u16* shadow_at(i32 x, i32 y) {
    const SwState& s = g_sw;
    return s.shadow + (std::size_t)((u32)y % (u32)s.scaled_height) * s.scaled_width +
           (u32)x % (u32)s.scaled_width;
}

// Fills the s x s shadow block of VRAM pixel (x, y), both already wrapped.
static void shadow_block(i32 x, i32 y, u16 pixel) {
    const i32 k = g_sw.scale;
    for (i32 i = 0; i < k; ++i) std::fill_n(shadow_at(x * k, y * k + i), k, pixel);
}

// Row `y` from column x for w pixels, wrapping at `width`.
static void fill_row(u16* row, i32 width, i32 x, i32 w, u16 color) {
    while (w > 0) {
        const i32 run = std::min(w, width - x);
        std::fill_n(row + x, run, color);
        w -= run;
        x = 0;
    }
}

void sw_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 color) {
    if (w <= 0 || h <= 0) return;
    const SwState& s = g_sw;
    x = (i32)((u32)x % SW_VRAM_W);
    const i32 cols = std::min(w, SW_VRAM_W);
    for (i32 i = 0; i < h; ++i) fill_row(vram_at(0, y + i), SW_VRAM_W, x, cols, color);
    if (!s.shadow) return;
    const i32 k = s.scale, top = (i32)((u32)y % SW_VRAM_H) * k;
    for (i32 i = 0; i < h * k; ++i)
        fill_row(shadow_at(0, top + i), s.scaled_width, x * k, std::min(cols * k, s.scaled_width),
                 color);
}

// Each source row (and its shadow rows) is read whole before any of it is
// written, so a copy that overlaps itself moves the old pixels.
void sw_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    static u16 row[SW_VRAM_W];
    static u16 shadow_rows[SW_MAX_SCALE * SW_MAX_SCALE * SW_VRAM_W];
    const SwState& s = g_sw;
    const i32 k = s.scale;
    const u16 force = s.draw.set_mask ? 0x8000 : 0;
    w = std::clamp(w, 0, SW_VRAM_W);
    h = std::clamp(h, 0, SW_VRAM_H);
    for (i32 i = 0; i < h; ++i) {
        for (i32 j = 0; j < w; ++j) row[j] = *vram_at(sx + j, sy + i);
        if (s.shadow) {
            const i32 bx = (i32)((u32)sx % SW_VRAM_W) * k, by = (i32)((u32)(sy + i) % SW_VRAM_H) * k;
            for (i32 a = 0; a < k; ++a)
                for (i32 j = 0; j < w * k; ++j) shadow_rows[a * w * k + j] = *shadow_at(bx + j, by + a);
        }
        for (i32 j = 0; j < w; ++j) {
            u16* dst = vram_at(dx + j, dy + i);
            if (s.draw.check_mask && (*dst & 0x8000)) continue;
            *dst = row[j] | force;
            if (!s.shadow) continue;
            const i32 bx = (i32)((u32)(dx + j) % SW_VRAM_W) * k;
            const i32 by = (i32)((u32)(dy + i) % SW_VRAM_H) * k;
            for (i32 a = 0; a < k; ++a)
                for (i32 b = 0; b < k; ++b)
                    *shadow_at(bx + b, by + a) = shadow_rows[a * w * k + j * k + b] | force;
        }
    }
}

void sw_poke(i32 x, i32 y, u16 pixel) {
    *vram_at(x, y) = pixel;
    if (g_sw.shadow) shadow_block((i32)((u32)x % SW_VRAM_W), (i32)((u32)y % SW_VRAM_H), pixel);
}

u16 sw_vram_read(i32 x, i32 y) { return *vram_at(x, y); }

// Uploads store pixels as they are: no mask test, no mask bit.
void sw_oversize_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
    SwState& s = g_sw;
    if (w <= 0 || h <= 0 || !pixels) return;
    if (x == 0 && y == 0 && w == SW_VRAM_W && h == SW_VRAM_H) {
        std::memcpy(s.vram, pixels, (std::size_t)SW_VRAM_W * SW_VRAM_H * sizeof(u16));
        if (s.shadow)
            for (i32 row = 0; row < SW_VRAM_H; ++row)
                for (i32 col = 0; col < SW_VRAM_W; ++col)
                    shadow_block(col, row, pixels[row * SW_VRAM_W + col]);
        return;
    }
    const bool inside = x >= 0 && y >= 0 && x + w <= SW_VRAM_W && y + h <= SW_VRAM_H;
    if (!s.shadow && inside) {
        for (i32 i = 0; i < h; ++i)
            std::memcpy(vram_at(x, y + i), pixels + (std::size_t)i * w, (std::size_t)w * sizeof(u16));
        return;
    }
    for (i32 i = 0; i < h; ++i)
        for (i32 j = 0; j < w; ++j) {
            const u16 p = pixels[(std::size_t)i * w + j];
            *vram_at(x + j, y + i) = p;
            if (s.shadow)
                shadow_block((i32)((u32)(x + j) % SW_VRAM_W), (i32)((u32)(y + i) % SW_VRAM_H), p);
        }
}

void sw_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
    if (w <= 0 || h <= 0 || !out) return;
    if (x == 0 && y == 0 && w == SW_VRAM_W && h == SW_VRAM_H) {
        std::memcpy(out, g_sw.vram, (std::size_t)SW_VRAM_W * SW_VRAM_H * sizeof(u16));
        return;
    }
    for (i32 i = 0; i < h; ++i)
        for (i32 j = 0; j < w; ++j) out[(std::size_t)i * w + j] = *vram_at(x + j, y + i);
}
