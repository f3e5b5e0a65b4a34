// GP0 words of the colour-draw scenes: untextured primitives, the draw
// state commands and background blocks through the data port.
#pragma once
#include <functional>
#include <vector>

#include "gpu/commands/gpu.h"
#include "platform/types.h"

namespace gl_test {

// A 5-bit colour (r, g, b) as the 24-bit GP0 colour.
inline u32 bgr(u32 r, u32 g, u32 b) { return (b << 3) << 16 | (g << 3) << 8 | r << 3; }
inline u32 xy(i32 x, i32 y) { return (u32)(y & 0xFFFF) << 16 | (u32)(x & 0xFFFF); }

inline void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_write_gp0(w);
}
// Semi-transparency mode (0..3) and the dither bit, through the draw mode.
inline void draw_mode(i32 semi_mode, bool dither = false) {
    gpu_write_gp0(0xE1000000u | (u32)(semi_mode & 3) << 5 | (dither ? 1u << 9 : 0u));
}
inline void mask_bits(bool set, bool check) { gpu_write_gp0(0xE6000000u | (set ? 1 : 0) | (check ? 2 : 0)); }
inline void draw_area(i32 left, i32 top, i32 right, i32 bottom) {
    gpu_write_gp0(0xE3000000u | (u32)top << 10 | (u32)left);
    gpu_write_gp0(0xE4000000u | (u32)bottom << 10 | (u32)right);
}
inline void whole_area() {
    draw_area(0, 0, 1023, 511);
    gpu_write_gp0(0xE5000000u);
}
inline void rect(u32 color, i32 x, i32 y, i32 w, i32 h, bool semi = false) {
    gp0({(semi ? 0x62000000u : 0x60000000u) | color, xy(x, y), (u32)h << 16 | (u32)w});
}
inline void flat_tri(u32 color, const i32* v, bool semi = false) {
    gp0({(semi ? 0x22000000u : 0x20000000u) | color, xy(v[0], v[1]), xy(v[2], v[3]), xy(v[4], v[5])});
}
inline void shaded_tri(const u32* c, const i32* v, bool semi = false) {
    gp0({(semi ? 0x32000000u : 0x30000000u) | c[0], xy(v[0], v[1]), c[1], xy(v[2], v[3]), c[2], xy(v[4], v[5])});
}
inline void flat_line(u32 color, i32 x0, i32 y0, i32 x1, i32 y1) { gp0({0x40000000u | color, xy(x0, y0), xy(x1, y1)}); }
inline void shaded_line(u32 c0, i32 x0, i32 y0, u32 c1, i32 x1, i32 y1) {
    gp0({0x50000000u | c0, xy(x0, y0), c1, xy(x1, y1)});
}
// A w x h block of `pixel(i, j)` through the data port.
inline void upload(i32 x, i32 y, i32 w, i32 h, const std::function<u16(i32, i32)>& pixel) {
    gp0({0xA0000000u, xy(x, y), (u32)h << 16 | (u32)w});
    std::vector<u16> p;
    for (i32 j = 0; j < h; ++j)
        for (i32 i = 0; i < w; ++i) p.push_back(pixel(i, j));
    if (p.size() & 1) p.push_back(0);
    for (size_t i = 0; i < p.size(); i += 2) gpu_write_gp0(p[i] | (u32)p[i + 1] << 16);
}
inline u16 grey(i32 k) { return (u16)(k | k << 5 | k << 10); }

}  // namespace gl_test
