// Vertex warps: the screen delta of every vertex of B at a fraction f, from
// its view's camera motion (or its own, for objects), then filled in for
// the vertices that have no view-space data: snapped onto a moving edge they
// lie on, or averaged over the primitives that share their position. Shared
// corners finally move together so that no cracks open between primitives.
#include "present/framegen/framegen_warp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "present/framegen/framegen_internal.h"

namespace {

constexpr double CELL = 16.0;             // neighbour grid cell, screen units
constexpr i32 CELL_MIN = -64, CELL_MAX = 128;
constexpr u32 EDGE_CELLS_MAX = 4096;      // larger edges are not searched
constexpr double SNAP_DISTANCE = 0.75;    // a neighbour this close to an edge lies on it
constexpr double SMALL_VIEW = 0.15;       // of the largest view's area

struct ViewMotion {
    double r[9], rf[9], t[3], ft[3];
};

bool is_moving(u8 kind) { return kind == FRAMEGEN_PLACE_CAMERA || kind == FRAMEGEN_PLACE_OBJECT; }

// A screen position in sixteenths, rounded to nearest with ties to even
// (adding and removing 1.5 x 2^52 rounds in the default rounding mode).
i32 sixteenths(float v) {
    const double x = (double)v * 16.0;
    if (!(std::fabs(x) < 2147483647.0)) return INT_MIN;
    return (i32)((x + 6755399441055744.0) - 6755399441055744.0);
}

double larger(double a, double b) { return a > b ? a : b; }
double smaller(double a, double b) { return a < b ? a : b; }

u32 table_size(u32 entries) {
    u32 size = 64;
    while (size < 2 * (u64)entries && size < 0x80000000u) size *= 2;
    return size;
}

// Open-addressing sums of deltas by a two-word key, linear probing. The
// slots hold entry numbers + 1, so only they need clearing.
struct DeltaTable {
    struct Entry {
        u32 k1, k2, count;
        double sx, sy;
    };
    u32* slot = nullptr;
    Entry* e = nullptr;
    u32 mask = 0, used = 0;

    bool alloc(u32 entries) {
        const u32 size = table_size(entries);
        slot = (u32*)std::calloc(size, sizeof(u32));
        e = (Entry*)std::malloc((size_t)entries * sizeof(Entry));
        mask = size - 1;
        return slot && e;
    }
    void release() {
        std::free(slot);
        std::free(e);
    }
    Entry* find(u32 k1, u32 k2, bool insert) {
        u32 h = (k1 * 73856093u ^ k2 * 19349663u) & mask;
        for (u32 probes = 0; probes <= mask; ++probes, h = (h + 1) & mask) {
            if (slot[h] == 0) {
                if (!insert) return nullptr;
                Entry& x = e[used];
                x = Entry{k1, k2, 0, 0.0, 0.0};
                slot[h] = ++used;
                return &x;
            }
            Entry& x = e[slot[h] - 1];
            if (x.k1 == k1 && x.k2 == k2) return &x;
        }
        return nullptr;
    }
    void add(u32 k1, u32 k2, double dx, double dy) {
        if (Entry* x = find(k1, k2, true)) x->sx += dx, x->sy += dy, x->count += 1;
    }
};

struct Warp {
    const FramegenVertexList* b;
    const FramegenPlacement* pl;
    u32 n;   // vertices
    u32 views;
    double* dx;
    double* dy;
    i32* kx;   // screen position in sixteenths
    i32* ky;
    u8* snapped;
    u32 clamped, guessed;

    float* x;   // B's screen positions, one per vertex
    float* y;

    float sx(u32 i) const { return x[i]; }
    float sy(u32 i) const { return y[i]; }
    bool view_ok(u32 i) const { return pl[i].view >= 0 && (u32)pl[i].view < views; }
    bool finite(u32 i) const { return std::isfinite(dx[i]) && std::isfinite(dy[i]); }
};

void motion_of(const FramegenCameraView& v, double f, ViewMotion* m) {
    double partial[4];
    framegen_quat_matrix(v.rotation, m->r);
    framegen_quat_partial(v.rotation, f, partial);
    framegen_quat_matrix(partial, m->rf);
    for (int k = 0; k < 3; ++k) m->t[k] = v.translation[k], m->ft[k] = f * v.translation[k];
}

// Deltas of the vertices with view-space data (camera and object kinds).
void project_moving(Warp* w, const ViewMotion* motion, double f) {
    for (u32 i = 0; i < w->n; ++i) {
        const FramegenPlacement& p = w->pl[i];
        if (!is_moving(p.kind) || !w->view_ok(i)) continue;
        const FramegenVertexRecord& rec = w->b->records[i / 3];
        const u32 k = i % 3;
        const double bx = rec.view_pos[3 * k], by = rec.view_pos[3 * k + 1], bz = rec.view_pos[3 * k + 2];
        if (!(bz >= 1.0)) continue;
        double px, py, pz;
        if (p.kind == FRAMEGEN_PLACE_CAMERA) {
            const ViewMotion& m = motion[p.view];
            const double qx = bx - m.t[0], qy = by - m.t[1], qz = bz - m.t[2];
            const double ax = m.r[0] * qx + m.r[3] * qy + m.r[6] * qz;   // R^T (p_B - t)
            const double ay = m.r[1] * qx + m.r[4] * qy + m.r[7] * qz;
            const double az = m.r[2] * qx + m.r[5] * qy + m.r[8] * qz;
            px = m.rf[0] * ax + m.rf[1] * ay + m.rf[2] * az + m.ft[0];
            py = m.rf[3] * ax + m.rf[4] * ay + m.rf[5] * az + m.ft[1];
            pz = m.rf[6] * ax + m.rf[7] * ay + m.rf[8] * az + m.ft[2];
        } else {
            px = p.position[0] + f * (bx - p.position[0]);
            py = p.position[1] + f * (by - p.position[1]);
            pz = p.position[2] + f * (bz - p.position[2]);
        }
        // Nothing may come closer than a quarter of its depth: a vertex
        // passing the camera plane would fling its primitive across the screen.
        const double near = larger(bz / 4.0, 16.0);
        if (pz < near) {
            pz = near;
            ++w->clamped;
        }
        const double h = rec.proj_distance[k];
        w->dx[i] = h * px / pz - h * bx / bz;
        w->dy[i] = h * py / pz - h * by / bz;
    }
}

double cell_of(double v) { return std::floor(v / CELL); }

// cell_of for finite values well inside the 64-bit range, without a call.
double finite_cell_of(double v) {
    const double q = smaller(larger(v / CELL, -1e9), 1e9), t = (double)(s64)q;
    return t > q ? t - 1.0 : t;
}

// Neighbour vertices lying on a moving edge take the edge's delta there.
void snap_to_edges(Warp* w) {
    // Grid of the neighbour vertices, bounded to the cells they occupy.
    i32 x0 = CELL_MAX, y0 = CELL_MAX, x1 = CELL_MIN, y1 = CELL_MIN;
    u32 found = 0;
    auto in_range = [](double c) { return c >= CELL_MIN && c <= CELL_MAX; };
    for (u32 i = 0; i < w->n; ++i) {
        if (w->pl[i].kind != FRAMEGEN_PLACE_NEIGHBOUR) continue;
        const double cx = cell_of(w->sx(i)), cy = cell_of(w->sy(i));
        if (!in_range(cx) || !in_range(cy)) continue;
        x0 = std::min(x0, (i32)cx), x1 = std::max(x1, (i32)cx);
        y0 = std::min(y0, (i32)cy), y1 = std::max(y1, (i32)cy);
        ++found;
    }
    if (found == 0) return;
    const u32 gw = (u32)(x1 - x0 + 1), cells = gw * (u32)(y1 - y0 + 1);
    u32* start = (u32*)std::calloc(cells + 1, sizeof(u32));
    u32* members = (u32*)std::malloc(found * sizeof(u32));
    double* best = (double*)std::malloc(w->n * sizeof(double));
    if (start && members && best) {
        auto cell_index = [&](u32 i, u32* out) {
            const double cx = cell_of(w->sx(i)), cy = cell_of(w->sy(i));
            if (!in_range(cx) || !in_range(cy)) return false;
            *out = (u32)((i32)cy - y0) * gw + (u32)((i32)cx - x0);
            return true;
        };
        u32 c;
        for (u32 i = 0; i < w->n; ++i)
            if (w->pl[i].kind == FRAMEGEN_PLACE_NEIGHBOUR && cell_index(i, &c)) ++start[c + 1];
        for (u32 k = 0; k < cells; ++k) start[k + 1] += start[k];
        u32* fill = (u32*)std::malloc(cells * sizeof(u32));
        if (fill) {
            std::copy(start, start + cells, fill);
            for (u32 i = 0; i < w->n; ++i) {
                best[i] = SNAP_DISTANCE * SNAP_DISTANCE;
                if (w->pl[i].kind == FRAMEGEN_PLACE_NEIGHBOUR && cell_index(i, &c)) members[fill[c]++] = i;
            }
            std::free(fill);
            for (u32 i = 0; i < w->n; ++i) {
                const u32 e = i - i % 3 + (i % 3 + 1) % 3;   // edge from vertex i to the next
                if (!is_moving(w->pl[i].kind) || !is_moving(w->pl[e].kind)) continue;
                const double sx = w->sx(i), sy = w->sy(i), ex = w->sx(e), ey = w->sy(e);
                const double vx = ex - sx, vy = ey - sy, len2 = vx * vx + vy * vy;
                if (!(len2 >= 1.0) || !std::isfinite(len2)) continue;
                const double cx0 = larger(finite_cell_of(smaller(sx, ex)), x0),
                             cx1 = smaller(finite_cell_of(larger(sx, ex)), x1);
                const double cy0 = larger(finite_cell_of(smaller(sy, ey)), y0),
                             cy1 = smaller(finite_cell_of(larger(sy, ey)), y1);
                if (cx0 > cx1 || cy0 > cy1 || (cx1 - cx0 + 1) * (cy1 - cy0 + 1) > EDGE_CELLS_MAX) continue;
                for (i32 cy = (i32)cy0; cy <= (i32)cy1; ++cy) {
                    for (i32 cx = (i32)cx0; cx <= (i32)cx1; ++cx) {
                        const u32 cell = (u32)(cy - y0) * gw + (u32)(cx - x0);
                        for (u32 m = start[cell]; m < start[cell + 1]; ++m) {
                            const u32 p = members[m];
                            const double px = w->sx(p), py = w->sy(p);
                            const double dot = (px - sx) * vx + (py - sy) * vy;
                            if (!(dot > 0.0)) continue;
                            const double u = dot / len2;
                            if (!(u < 1.0)) continue;
                            const double ox = px - (sx + u * vx), oy = py - (sy + u * vy);
                            const double d2 = ox * ox + oy * oy;   // squared distances compare alike
                            if (!(d2 < best[p])) continue;
                            best[p] = d2;
                            w->dx[p] = w->dx[i] + u * (w->dx[e] - w->dx[i]);
                            w->dy[p] = w->dy[i] + u * (w->dy[e] - w->dy[i]);
                            w->snapped[p] = 1;
                        }
                    }
                }
            }
        }
    }
    std::free(start);
    std::free(members);
    std::free(best);
}

// The other neighbour vertices take the average motion of the primitives
// that share their position.
void average_shared_positions(Warp* w) {
    u32 neighbours = 0;
    for (u32 i = 0; i < w->n; ++i) neighbours += w->pl[i].kind == FRAMEGEN_PLACE_NEIGHBOUR;
    DeltaTable table;
    if (neighbours == 0 || !table.alloc(neighbours)) return;
    for (u32 r = 0; r < w->n / 3; ++r) {
        double vx = 0, vy = 0;
        u32 moving = 0;
        for (u32 i = 3 * r; i < 3 * r + 3; ++i)
            if (is_moving(w->pl[i].kind) && w->finite(i)) vx += w->dx[i], vy += w->dy[i], ++moving;
        if (moving == 0) continue;
        vx /= moving, vy /= moving;
        double spread = 0;
        for (u32 i = 3 * r; i < 3 * r + 3; ++i)
            if (is_moving(w->pl[i].kind) && w->finite(i)) {
                const double ex = w->dx[i] - vx, ey = w->dy[i] - vy;
                spread = larger(spread, ex * ex + ey * ey);
            }
        for (u32 i = 3 * r; i < 3 * r + 3; ++i) {
            if (w->pl[i].kind != FRAMEGEN_PLACE_NEIGHBOUR || w->snapped[i]) continue;
            table.add((u32)w->kx[i], (u32)w->ky[i], vx, vy);
            if (spread > 1.0) ++w->guessed;   // its primitive's vertices disagree
        }
    }
    for (u32 i = 0; i < w->n; ++i) {
        if (w->pl[i].kind != FRAMEGEN_PLACE_NEIGHBOUR || w->snapped[i]) continue;
        const DeltaTable::Entry* e = table.find((u32)w->kx[i], (u32)w->ky[i], false);
        w->dx[i] = e ? e->sx / e->count : 0.0;
        w->dy[i] = e ? e->sy / e->count : 0.0;
    }
    table.release();
}

// Vertices of one view at the same position take their average delta, so
// primitives sharing a corner move it together.
void close_cracks(Warp* w) {
    u32 placed = 0;
    for (u32 i = 0; i < w->n; ++i) placed += w->pl[i].kind != FRAMEGEN_PLACE_UNCHANGED;
    DeltaTable table;
    if (placed == 0 || !table.alloc(placed)) return;
    auto key1 = [&](u32 i) { return (u32)w->kx[i] ^ ((u32)(u8)w->pl[i].view << 24); };
    for (u32 i = 0; i < w->n; ++i)
        if (w->pl[i].kind != FRAMEGEN_PLACE_UNCHANGED && w->finite(i))
            table.add(key1(i), (u32)w->ky[i], w->dx[i], w->dy[i]);
    for (u32 i = 0; i < w->n; ++i) {
        if (w->pl[i].kind == FRAMEGEN_PLACE_UNCHANGED) continue;
        const DeltaTable::Entry* e = table.find(key1(i), (u32)w->ky[i], false);
        if (e) w->dx[i] = e->sx / e->count, w->dy[i] = e->sy / e->count;
    }
    table.release();
}

double view_area(const FramegenCameraView& v) { return ((double)v.area[2] - v.area[0]) * ((double)v.area[3] - v.area[1]); }

void measure_margins(const Warp* w, const FramegenCameraResult* est, float* margins) {
    for (u32 i = 0; i < w->n; ++i) {
        if (w->pl[i].kind == FRAMEGEN_PLACE_UNCHANGED || !w->view_ok(i) || !std::isfinite(w->dx[i])) continue;
        const float* a = est->view[w->pl[i].view].area;
        float* m = margins + 4 * w->pl[i].view;
        const double x = w->sx(i), y = w->sy(i), nx = x + w->dx[i], ny = y + w->dy[i];
        if (x <= a[0] + 1.0) m[0] = (float)std::fmax(m[0], nx - a[0]);
        if (y <= a[1] + 1.0) m[1] = (float)std::fmax(m[1], ny - a[1]);
        if (x >= a[2] - 1.0) m[2] = (float)std::fmax(m[2], a[2] - nx);
        if (y >= a[3] - 1.0) m[3] = (float)std::fmax(m[3], a[3] - ny);
    }
}

}  // namespace

void framegen_warp_vertices(const FramegenVertexList* b, FramegenCameraResult* estimate,
                            const FramegenPlacement* placements, double f, float* x, float* y, float* margins) {
    const u32 records = b ? b->count : 0;
    for (u32 r = 0; r < records; ++r)
        for (u32 k = 0; k < 3; ++k) x[3 * r + k] = b->records[r].screen_x[k], y[3 * r + k] = b->records[r].screen_y[k];
    const u32 views = estimate ? std::min(estimate->views, FRAMEGEN_MAX_VIEWS) : 0;
    if (margins) std::fill(margins, margins + 4 * views, 0.0f);
    if (!b || !estimate || !(f < 1.0) || !estimate->verdict_ok) return;
    f = std::fmax(f, 0.0);

    ViewMotion motion[FRAMEGEN_MAX_VIEWS];
    for (u32 v = 0; v < views; ++v) motion_of(estimate->view[v], f, &motion[v]);
    // One block for the per-vertex storage: deltas, keys and snap marks.
    Warp w = {b, placements, 3 * records, views, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, x, y};
    const size_t n = (size_t)w.n;
    char* block = (char*)std::calloc(n + 1, 2 * sizeof(double) + 2 * sizeof(i32) + 1);
    if (block) {
        w.dx = (double*)block;
        w.dy = w.dx + n + 1;
        w.kx = (i32*)(w.dy + n + 1);
        w.ky = w.kx + n + 1;
        w.snapped = (u8*)(w.ky + n + 1);
        for (u32 i = 0; i < w.n; ++i) w.kx[i] = sixteenths(x[i]), w.ky[i] = sixteenths(y[i]);
    }
    if (block) {
        project_moving(&w, motion, f);
        snap_to_edges(&w);
        average_shared_positions(&w);
        close_cracks(&w);
        estimate->clamped = w.clamped;
        estimate->guessed = w.guessed;
        if (estimate->mode != 0) {
            // Small views such as overlays and minimaps stay put.
            double largest = 0;
            for (u32 v = 0; v < views; ++v) largest = std::fmax(largest, view_area(estimate->view[v]));
            for (u32 i = 0; i < w.n; ++i)
                if (w.view_ok(i) && view_area(estimate->view[placements[i].view]) < SMALL_VIEW * largest)
                    w.dx[i] = w.dy[i] = 0.0;
        }
        // x and y still hold B's positions, which the margins measure against.
        if (margins) measure_margins(&w, estimate, margins);
        for (u32 i = 0; i < w.n; ++i) x[i] = (float)(x[i] + w.dx[i]), y[i] = (float)(y[i] + w.dy[i]);
    }
    std::free(block);
}

i32 framegen_camera_pose_at(const FramegenCameraResult* estimate, i32 view, double f, float matrix[9],
                            float offset[3]) {
    if (!estimate || view < 0 || (u32)view >= std::min(estimate->views, FRAMEGEN_MAX_VIEWS)) return 0;
    ViewMotion m;
    motion_of(estimate->view[view], f, &m);
    double p[9];   // R_f R^T
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p[3 * r + c] = m.rf[3 * r] * m.r[3 * c] + m.rf[3 * r + 1] * m.r[3 * c + 1] + m.rf[3 * r + 2] * m.r[3 * c + 2];
    for (int k = 0; k < 9; ++k) matrix[k] = (float)p[k];
    for (int r = 0; r < 3; ++r)
        offset[r] = (float)(m.ft[r] - (p[3 * r] * m.t[0] + p[3 * r + 1] * m.t[1] + p[3 * r + 2] * m.t[2]));
    return 1;
}
