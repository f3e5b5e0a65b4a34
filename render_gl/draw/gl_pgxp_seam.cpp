// Seam widening. At high internal resolution two depth-tested triangles
// that share an edge may leave a line of background pixels between them
// (their precise edges are rasterised independently); moving every edge
// out by a fraction of a VRAM pixel closes it, the attributes re-taken at
// the new corners so that the texture and shading do not slide.
#include <algorithm>
#include <cmath>

#include "render_gl/draw/gl_pgxp.h"

float gl_seam_distance(i32 mode, i32 scale, float seam_px) {
    if (scale < 2) return 0.0f;
    if (mode == 2) return 0.5f;
    if (mode == 1) return seam_px / (float)scale;
    return 0.0f;
}

namespace {
// Barycentric weights `l` re-weighted by per-vertex `w` (null: as they are).
void weighted(const double* l, const float* w, double* out) {
    double sum = 0.0;
    for (i32 i = 0; i < 3; ++i) sum += l[i] * (w ? w[i] : 1.0);
    for (i32 i = 0; i < 3; ++i) out[i] = w && sum != 0.0 ? l[i] * w[i] / sum : l[i];
}
}  // namespace

bool gl_seam_widen(GlSeamTriangle* t, float d) {
    if (!(d > 0.0f)) return false;
    const double x0 = t->x[0], y0 = t->y[0], x1 = t->x[1], y1 = t->y[1], x2 = t->x[2], y2 = t->y[2];
    const double o = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (std::fabs(o) < 0.0001) return false;
    const double s = o > 0.0 ? 1.0 : -1.0;
    // Outward unit normal of edge e (vertex e to vertex e + 1).
    double nx[3], ny[3];
    for (i32 e = 0; e < 3; ++e) {
        const i32 b = (e + 1) % 3;
        const double dx = (double)t->x[b] - t->x[e], dy = (double)t->y[b] - t->y[e];
        const double len = std::hypot(dx, dy);
        if (len < 0.00001) return false;
        nx[e] = s * dy / len, ny[e] = -s * dx / len;
    }
    double px[3], py[3];
    for (i32 i = 0; i < 3; ++i) {
        const i32 a = (i + 2) % 3, b = i;   // the edges into and out of vertex i
        const double mx = nx[a] + nx[b], my = ny[a] + ny[b];
        const double k = 1.0 + nx[a] * nx[b] + ny[a] * ny[b];
        double f = d;   // the move is f x (mx, my)
        if (k >= 0.25) {
            f = d / k;   // both edges move out by exactly d
        } else {
            const double len = std::hypot(mx, my);
            if (len > 0.000001) f = 2.0 * d / len;   // a sharp corner is cut at 2 d
        }
        px[i] = t->x[i] + f * mx, py[i] = t->y[i] + f * my;
    }
    float attr[3][5], sz[3];
    for (i32 i = 0; i < 3; ++i) {
        double l[3];
        l[1] = ((px[i] - x0) * (y2 - y0) - (x2 - x0) * (py[i] - y0)) / o;
        l[2] = ((x1 - x0) * (py[i] - y0) - (px[i] - x0) * (y1 - y0)) / o;
        l[0] = 1.0 - l[1] - l[2];
        double lc[3], luv[3];
        weighted(l, t->color_weights, lc);
        weighted(l, t->uv_weights, luv);
        for (i32 k = 0; k < t->attrs; ++k) {
            const double* w = k < 3 ? lc : luv;
            attr[i][k] = (float)(w[0] * t->attr[0][k] + w[1] * t->attr[1][k] + w[2] * t->attr[2][k]);
        }
        const double inverse = l[0] / t->sz[0] + l[1] / t->sz[1] + l[2] / t->sz[2];
        sz[i] = (float)std::fmax(1.0, std::fmin(65535.0, 1.0 / inverse));
    }
    for (i32 i = 0; i < 3; ++i) {
        t->x[i] = (float)px[i], t->y[i] = (float)py[i];
        for (i32 k = 0; k < t->attrs; ++k) t->attr[i][k] = attr[i][k];
        t->sz[i] = sz[i];
    }
    return true;
}
