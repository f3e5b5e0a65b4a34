// A CPU rendition of the present program for the tests: the full-screen
// triangle's texture coordinate at a window pixel, OpenGL's nearest and
// bilinear sampling with clamp-to-edge, and the resolve (sharp bilinear,
// bicubic, area), chroma-smoothing and scanline stages, all in doubles.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/types.h"

namespace present_cpu {

using Rgba = std::array<double, 4>;

// An image of 8-bit BGRA words as the present texture holds it.
struct Texture {
    i32 w, h;
    // Holds at least w * h words, since texel() indexes y * w + x without checking the size. Blue
    // is the low byte of each word.
    std::vector<u32> bgra;   // rows top first
    bool linear;
    Rgba texel(i32 x, i32 y) const {
        // Clamping the index rather than the coordinate is what makes clamp-to-edge work: u = 1.0
        // gives x = w, which becomes w - 1, and a bilinear neighbour at -1 repeats texel 0.
        x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
        const u32 p = bgra[(size_t)y * w + x];
        return {((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0, (p >> 24) / 255.0};
    }
    Rgba sample(double u, double v) const {
        if (!linear) return texel((i32)std::floor(u * w), (i32)std::floor(v * h));
        // Texel centres sit at half-integers, so 0.5 comes off before the floor: u * w = 1.0 gives
        // x0 = 0 and fx = 0.5, an even mix of texels 0 and 1.
        const double tx = u * w - 0.5, ty = v * h - 0.5;
        const i32 x0 = (i32)std::floor(tx), y0 = (i32)std::floor(ty);
        const double fx = tx - x0, fy = ty - y0;
        Rgba out{};
        const Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
        for (int i = 0; i < 4; ++i)
            out[i] = (a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy;
        return out;
    }
};

struct Uniforms {
    // Left, top, right, bottom as uv_at reads them. These first three arrays have no initialisers,
    // so a test sets the ones its stages read.
    double uv[4];             // u_uv_rect
    double tex_size[2];
    double sharp_scale[2];
    int sharp = 0;
    bool chroma = false;
    bool scanline = false;
    double strength = 0, lines = 0, scan_scale = 0;
};

// The texture coordinate of window pixel (px, py) (bottom-left origin) in
// the viewport (vx, vy, vw, vh).
inline void uv_at(const Uniforms& u, i32 px, i32 py, i32 vx, i32 vy, i32 vw, i32 vh, double* s, double* t) {
    // The + 0.5 samples at the pixel's centre. Window rows count upwards while texture rows run
    // top first, so t uses 1 - y and the bottom pixel lands near uv[3].
    const double x = (px + 0.5 - vx) / vw, y = (py + 0.5 - vy) / vh;
    *s = u.uv[0] + (u.uv[2] - u.uv[0]) * x;
    *t = u.uv[1] + (u.uv[3] - u.uv[1]) * (1.0 - y);
}

inline Rgba shade(const Texture& tex, const Uniforms& u, double s, double t) {
    // A mirrored rectangle has its ends swapped, so they are ordered here; std::clamp in tap needs
    // lo <= hi.
    const double lo[2] = {std::min(u.uv[0], u.uv[2]), std::min(u.uv[1], u.uv[3])};
    const double hi[2] = {std::max(u.uv[0], u.uv[2]), std::max(u.uv[1], u.uv[3])};
    auto tap = [&](double a, double b) {
        return tex.sample(std::clamp(a, lo[0], hi[0]), std::clamp(b, lo[1], hi[1]));
    };
    const double* sz = u.tex_size;
    const double uv[2] = {s, t};
    Rgba c{};
    if (u.sharp == 1) {
        double q[2];
        for (int k = 0; k < 2; ++k) {
            const double scale = std::max(u.sharp_scale[k], 1.0);
            const double tt = uv[k] * sz[k], tf = std::floor(tt), cd = tt - tf - 0.5;
            // Within the band the coordinate snaps to the texel centre, and only the remaining rim
            // blends. At scale 4 the band is 0.375: cd = 0.2 gives 0.5, cd = 0.45 gives 0.8. At
            // scale 1 the band is 0, which is plain bilinear.
            const double band = 0.5 - 0.5 / scale;
            q[k] = (tf + (cd - std::clamp(cd, -band, band)) * scale + 0.5) / sz[k];
        }
        c = tap(q[0], q[1]);
    } else if (u.sharp == 2) {
        double pos[2][3], wt[2][3];
        for (int k = 0; k < 2; ++k) {
            // Catmull-Rom over 4 x 4 texels in nine reads: the two middle texels of each axis
            // merge into one bilinear read placed by their weights, so the texture must be linear.
            // At f = 0.5 the weights are -0.0625, 1.125 and -0.0625, which sum to 1.
            const double t1 = std::floor(uv[k] * sz[k] - 0.5) + 0.5, f = uv[k] * sz[k] - t1;
            const double w0 = f * (-0.5 + f * (1.0 - 0.5 * f)), w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
            const double w2 = f * (0.5 + f * (2.0 - 1.5 * f)), w3 = f * f * (-0.5 + 0.5 * f);
            pos[k][0] = t1 - 1.0, pos[k][1] = t1 + w2 / (w1 + w2), pos[k][2] = t1 + 2.0;
            wt[k][0] = w0, wt[k][1] = w1 + w2, wt[k][2] = w3;
        }
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const Rgba v = tex.sample(pos[0][i] / sz[0], pos[1][j] / sz[1]);
                for (int ch = 0; ch < 4; ++ch) c[ch] += wt[0][i] * wt[1][j] * v[ch];
            }
    } else if (u.sharp == 3) {
        double fp[2], stp[2];
        int n[2];
        for (int k = 0; k < 2; ++k) {
            // Source texels per window pixel; the floor on the scale avoids dividing by zero. One
            // bilinear tap spans two texels, so scale 0.25 gives fp = 4, n = 2 and taps 1 texel
            // either side of the centre. When magnifying, n = 1 and the tap falls on the centre.
            fp[k] = 1.0 / std::max(u.sharp_scale[k], 0.000001);
            n[k] = (int)std::clamp(std::ceil(fp[k] / 2.0), 1.0, 8.0);
            stp[k] = fp[k] / n[k];
        }
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i) {
                const Rgba v = tap((uv[0] * sz[0] - fp[0] / 2 + stp[0] / 2 + i * stp[0]) / sz[0],
                                   (uv[1] * sz[1] - fp[1] / 2 + stp[1] / 2 + j * stp[1]) / sz[1]);
                for (int ch = 0; ch < 4; ++ch) c[ch] += v[ch] / (n[0] * n[1]);
            }
    } else {
        c = tex.sample(s, t);
    }
    if (u.chroma) {
        // Snapping to the texel centre makes the nine taps hit whole texels, so every pixel inside
        // one source texel gets the same chroma.
        const double cx = (std::floor(s * sz[0]) + 0.5) / sz[0], cy = (std::floor(t * sz[1]) + 0.5) / sz[1];
        double cb = 0, cr = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const double w = (2 - std::abs(i)) * (2 - std::abs(j)) / 16.0;
                const Rgba v = tap(cx + i / sz[0], cy + j / sz[1]);
                cb += w * (-0.168736 * v[0] - 0.331264 * v[1] + 0.5 * v[2]);
                cr += w * (0.5 * v[0] - 0.418688 * v[1] - 0.081312 * v[2]);
            }
        // Luma comes from the resolved colour, so only the colour difference is blurred and edges
        // keep their brightness.
        const double y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
        c[0] = std::clamp(y + 1.402 * cr, 0.0, 1.0);
        c[1] = std::clamp(y - 0.344136 * cb - 0.714136 * cr, 0.0, 1.0);
        c[2] = std::clamp(y + 1.772 * cb, 0.0, 1.0);
    }
    // Scanlines fade in between scale 1 and 2: at 1.5 the gate is 0.5, so strength 0.4 darkens the
    // line edges (q = 0) to 0.8 and leaves the middle, where beam is about 1, unchanged.
    const double gate = std::clamp(u.scan_scale - 1.0, 0.0, 1.0);
    if (u.scanline && gate > 0.0) {
        const double q = t * u.lines - std::floor(t * u.lines);
        const double beam = std::sin(3.14159265 * q);
        for (int ch = 0; ch < 3; ++ch) c[ch] *= 1.0 - (u.strength * gate) * (1.0 - beam);
    }
    return c;
}

}  // namespace present_cpu
