// Screenshots compared by the picture rule of the present path: the same
// size, and a pixel agrees when some pixel of the other picture at most one
// pixel away in each direction is within one 5-bit level (8) on every
// channel; at most 1% of the pixels may disagree, each way.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <stb_image.h>
#include <vector>

#include "platform/types.h"

namespace picture_rule {

struct Picture {
    int w = 0, h = 0;
    std::vector<u8> rgb;
    const u8* at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

// An image file as RGB; empty when it cannot be read.
inline Picture load(const std::filesystem::path& file) {
    Picture p;
    int n = 0;
    stbi_uc* px = stbi_load(file.string().c_str(), &p.w, &p.h, &n, 3);
    if (!px) return Picture{};
    p.rgb.assign(px, px + (size_t)p.w * p.h * 3);
    stbi_image_free(px);
    return p;
}

// Pixels of `a` with no near match in `b`.
inline size_t disagreeing(const Picture& a, const Picture& b) {
    size_t bad = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= b.w || yy >= b.h) continue;
                    const u8 *p = a.at(x, y), *q = b.at(xx, yy);
                    ok = std::abs(p[0] - q[0]) <= 8 && std::abs(p[1] - q[1]) <= 8 && std::abs(p[2] - q[2]) <= 8;
                }
            bad += !ok;
        }
    return bad;
}

// Both ways within 1%, and the same size.
inline bool agree(const Picture& a, const Picture& b) {
    if (a.w != b.w || a.h != b.h || a.rgb.empty()) return false;
    const size_t limit = (size_t)a.w * a.h / 100;
    return disagreeing(a, b) <= limit && disagreeing(b, a) <= limit;
}

}  // namespace picture_rule
