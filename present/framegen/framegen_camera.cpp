// Per-view camera motion between two vertex lists: key-matched point pairs,
// a seeded random-sample consensus over three-pair fits, two refits on the
// inliers, plausibility checks, and the placement of every vertex of B.
#include "present/framegen/framegen_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "present/framegen/framegen_internal.h"

namespace {

// The reasons are string literals, so a result can hold the pointer after the scratch memory is
// gone and nobody frees it.
const char* const NO_PROJECTIONS = "no projections";
const char* const TOO_MANY_VIEWS = "too many views";
const char* const OUT_OF_MEMORY = "out of memory";
const char* const FEW_PAIRS = "few pairs";
const char* const NO_CONSISTENT_CAMERA = "no consistent camera";
const char* const FEW_INLIERS = "few inliers";
const char* const TURNED_TOO_FAR = "camera turned too far";
const char* const MOVED_TOO_FAR = "camera moved too far";

constexpr u32 RANDOM_SEED = 0x9E3779B9u;
constexpr u32 DEPTH_BINS = 64;

// Floats ascending; an unordered value sorts after every ordered one.
int compare_float(float a, float b) {
    if (a < b) return -1;
    if (a > b) return 1;
    if (a == b) return 0;
    // Reached only when at least one side is NaN. Two NaNs compare equal, which keeps the
    // consistent order that std::sort requires.
    const bool na = std::isnan(a), nb = std::isnan(b);
    return na == nb ? 0 : (na ? 1 : -1);
}

// The key comes first so that points can be found by a binary search on the key alone. H takes no
// part: points that differ only in H compare equal.
int compare_points(const FramegenViewPoint& a, const FramegenViewPoint& b) {
    if (a.key != b.key) return a.key < b.key ? -1 : 1;
    if (int c = compare_float(a.x, b.x)) return c;
    if (int c = compare_float(a.y, b.y)) return c;
    return compare_float(a.z, b.z);
}

// Key 0 marks a vertex that cannot be matched. One keyed vertex is enough for the record to count.
bool has_key(const FramegenVertexRecord& r) { return (r.vertex_keys[0] | r.vertex_keys[1] | r.vertex_keys[2]) != 0; }

double distance(const float a[3], const float b[3]) {
    const double dx = (double)a[0] - b[0], dy = (double)a[1] - b[1], dz = (double)a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Working storage of one estimate, sized for the larger of the two lists.
struct Scratch {
    // The two point lists are sorted and free of duplicates once filled. The arrays from pair_a to
    // inlier share one index, the pair number, and indices lists the pair numbers passed to a
    // refit.
    FramegenViewPoint* points_a;
    FramegenViewPoint* points_b;
    float (*pair_a)[3];
    float (*pair_b)[3];
    FramegenViewPoint* pair_point;   // B's point of each pair, in B's sorted order
    double* tolerance2;              // squared inlier distance of each pair
    u8* inlier;
    u32* indices;
};

// Works on a partly filled record too, since free accepts null. The reset leaves points_a null,
// which estimate_view reads as the sign of a failed allocation.
void scratch_free(Scratch* s) {
    std::free(s->points_a);
    std::free(s->points_b);
    std::free(s->pair_a);
    std::free(s->pair_b);
    std::free(s->pair_point);
    std::free(s->tolerance2);
    std::free(s->inlier);
    std::free(s->indices);
    *s = Scratch{};
}

bool scratch_alloc(Scratch* s, u32 count_a, u32 count_b) {
    // A record gives at most three points, and a point of B makes at most one pair, so the pair
    // arrays follow B's count. The extra element avoids a request for zero bytes, which may return
    // null and would look like a failure.
    const size_t na = 3 * (size_t)count_a + 1, nb = 3 * (size_t)count_b + 1;
    s->points_a = (FramegenViewPoint*)std::malloc(na * sizeof(FramegenViewPoint));
    s->points_b = (FramegenViewPoint*)std::malloc(nb * sizeof(FramegenViewPoint));
    s->pair_a = (float(*)[3])std::malloc(nb * sizeof(float[3]));
    s->pair_b = (float(*)[3])std::malloc(nb * sizeof(float[3]));
    s->pair_point = (FramegenViewPoint*)std::malloc(nb * sizeof(FramegenViewPoint));
    s->tolerance2 = (double*)std::malloc(nb * sizeof(double));
    s->inlier = (u8*)std::malloc(nb);
    s->indices = (u32*)std::malloc(nb * sizeof(u32));
    if (s->points_a && s->points_b && s->pair_a && s->pair_b && s->pair_point && s->tolerance2 && s->inlier &&
        s->indices)
        return true;
    scratch_free(s);
    return false;
}

// The nearest A point with B's key, when it is clearly nearer than any
// other with that key (at most half the distance of the second nearest).
u32 pair_points(const FramegenViewPoint* pa, u32 na, const FramegenViewPoint* pb, u32 nb,
                const FramegenCameraParams* p, Scratch* s) {
    // Both lists must come from framegen_collect_view_points: the search needs A sorted by key,
    // and walking B in order leaves pair_point sorted for place_view. One point of A may serve
    // several points of B.
    u32 pairs = 0;
    for (u32 i = 0; i < nb; ++i) {
        const FramegenViewPoint& b = pb[i];
        const FramegenViewPoint* first =
            std::lower_bound(pa, pa + na, b.key, [](const FramegenViewPoint& q, u32 key) { return q.key < key; });
        const float bpos[3] = {b.x, b.y, b.z};
        const FramegenViewPoint* nearest = nullptr;
        double d1 = INFINITY, d2 = INFINITY;
        u32 candidates = 0;
        for (const FramegenViewPoint* a = first; a < pa + na && a->key == b.key; ++a) {
            const float apos[3] = {a->x, a->y, a->z};
            const double d = distance(apos, bpos);
            ++candidates;
            // Keeps the two smallest distances in one pass: a new nearest pushes the old one down
            // to second place.
            if (d < d1) {
                d2 = d1;
                d1 = d;
                nearest = a;
            } else if (d < d2) {
                d2 = d;
            }
        }
        // Candidates at 10 and 25 units pass, because 10 <= 12.5, while 10 and 15 are ambiguous
        // and give no pair. nearest stays null when A lacks the key or no distance is an ordered
        // number.
        if (!nearest || (candidates > 1 && !(d1 <= 0.5 * d2))) continue;
        s->pair_a[pairs][0] = nearest->x, s->pair_a[pairs][1] = nearest->y, s->pair_a[pairs][2] = nearest->z;
        s->pair_b[pairs][0] = b.x, s->pair_b[pairs][1] = b.y, s->pair_b[pairs][2] = b.z;
        s->pair_point[pairs] = b;
        // The error projected at the pair's depth stays within inlier_px screen units.
        const double tol = (double)p->inlier_px * std::fmax(std::fabs((double)b.z), 1.0) / std::fmax((double)b.H, 1.0);
        // A point at depth 1000 with H = 500 and inlier_px = 1 may be off by 2 units, stored as 4.
        // Keeping the square spares count_inliers a square root per pair.
        s->tolerance2[pairs] = tol * tol;
        ++pairs;
    }
    return pairs;
}

// Inliers of the motion (q, t); marks them when `mark` is given.
u32 count_inliers(const Scratch* s, u32 pairs, const double q[4], const double t[3], u8* mark) {
    double m[9];
    framegen_quat_matrix(q, m);
    u32 n = 0;
    for (u32 i = 0; i < pairs; ++i) {
        // The residual is A's point rotated and then shifted, minus B's point, so the motion leads
        // from A to B. The strict comparison below makes a NaN residual an outlier.
        const double ax = s->pair_a[i][0], ay = s->pair_a[i][1], az = s->pair_a[i][2];
        const double ex = m[0] * ax + m[1] * ay + m[2] * az + t[0] - s->pair_b[i][0];
        const double ey = m[3] * ax + m[4] * ay + m[5] * az + t[1] - s->pair_b[i][1];
        const double ez = m[6] * ax + m[7] * ay + m[8] * az + t[2] - s->pair_b[i][2];
        const bool in = ex * ex + ey * ey + ez * ez < s->tolerance2[i];
        if (mark) mark[i] = in;
        n += in;
    }
    return n;
}

// Median of the depths through a 64-bin histogram between their extremes.
double median_depth(const FramegenViewPoint* pts, u32 n) {
    if (n == 0) return 0.0;
    double lo = pts[0].z, hi = pts[0].z;
    for (u32 i = 1; i < n; ++i) lo = std::fmin(lo, pts[i].z), hi = std::fmax(hi, pts[i].z);
    // All points at one depth would divide by zero in the binning below.
    if (!(hi > lo)) return lo;
    u32 bins[DEPTH_BINS] = {};
    for (u32 i = 0; i < n; ++i) {
        // The factor just under 64 keeps the farthest point in bin 63 instead of one past the end.
        const double b = std::floor((pts[i].z - lo) / (hi - lo) * 63.999);
        bins[b >= 0.0 && b < DEPTH_BINS ? (u32)b : (b >= DEPTH_BINS ? DEPTH_BINS - 1 : 0)] += 1;
    }
    u32 bin = 0, sum = 0;
    for (; bin < DEPTH_BINS; ++bin) {
        sum += bins[bin];
        // The first bin where the running count reaches half of the points holds the median, and
        // its centre is returned. For depths from 100 to 740 each bin is 10 wide, so bin 20 gives
        // 305.
        if (2 * (u64)sum >= n) break;
    }
    return lo + (hi - lo) * (bin + 0.5) / DEPTH_BINS;
}

// Finds the motion of one view; returns its failure reason or null.
const char* estimate_view(const FramegenVertexList* a, const FramegenVertexList* b, const FramegenCameraParams* p,
                          Scratch* s, FramegenCameraView* v, u32* pairs_out) {
    *pairs_out = 0;
    // framegen_estimate_camera does not test the allocation itself; a failure shows up here as the
    // reason of each view.
    if (!s->points_a) return OUT_OF_MEMORY;
    const u32 na = framegen_collect_view_points(a, v->key, s->points_a);
    const u32 nb = framegen_collect_view_points(b, v->key, s->points_b);
    v->points = nb;
    const u32 pairs = pair_points(s->points_a, na, s->points_b, nb, p, s);
    v->pairs = *pairs_out = pairs;
    // A negative min_count is raised to 0 first, as the cast to u32 would turn it into a huge
    // limit.
    if (pairs < (u32)std::max(p->min_count, 0)) return FEW_PAIRS;
    // Zero pairs must stop here, because the random pick below takes a remainder by pairs.
    if (p->iterations <= 0 || pairs == 0) return NO_CONSISTENT_CAMERA;

    // Seeded by the pair count: the same two frames always give the same result.
    u32 seed = pairs ^ RANDOM_SEED;
    u32 best = 0;
    double q[4] = {1, 0, 0, 0}, t[3] = {0, 0, 0};
    for (i32 it = 0; it < p->iterations; ++it) {
        u32 pick[3];
        for (u32& k : pick) {
            // The low bits of such a generator repeat after short periods, so the pick uses the
            // bits above the lowest eight.
            seed = seed * 1664525u + 1013904223u;
            k = (seed >> 8) % pairs;
        }
        // A repeated pick uses up its iteration without a fit. With fewer than three pairs this
        // happens every time and best stays 0.
        if (pick[0] == pick[1] || pick[0] == pick[2] || pick[1] == pick[2]) continue;
        double hq[4], ht[3];
        if (!framegen_fit_rigid_motion(s->pair_a, s->pair_b, pick, 3, hq, ht)) continue;
        const u32 n = count_inliers(s, pairs, hq, ht, nullptr);
        // Only a strictly larger count replaces the motion, so the earliest of equal candidates
        // wins.
        if (n > best) {
            best = n;
            std::copy(hq, hq + 4, q);
            std::copy(ht, ht + 3, t);
        }
    }
    if (best < 3) return NO_CONSISTENT_CAMERA;
    for (int round = 0; round < 2; ++round) {
        // Each round marks the inliers of the current motion and fits all of them together, so the
        // second round works with the set the first refit produced. Too few inliers or a failed
        // fit leaves the motion as it was.
        if (count_inliers(s, pairs, q, t, s->inlier) < 3) continue;
        u32 n = 0;
        for (u32 i = 0; i < pairs; ++i)
            if (s->inlier[i]) s->indices[n++] = i;
        double rq[4], rt[3];
        if (framegen_fit_rigid_motion(s->pair_a, s->pair_b, s->indices, n, rq, rt)) {
            std::copy(rq, rq + 4, q);
            std::copy(rt, rt + 3, t);
        }
    }
    // The marks left by the loop belong to the motion before the last refit. They are made again
    // here because place_view decides by them which pairs follow the camera.
    v->inliers = count_inliers(s, pairs, q, t, s->inlier);
    // Stored before the plausibility checks, so a view rejected below still reports the motion
    // that was found.
    std::copy(q, q + 4, v->rotation);
    std::copy(t, t + 3, v->translation);

    const double depth = median_depth(s->points_b, nb);
    // Both limits apply: with the default ratio of 0.5 and min_count of 24, 40 pairs need 24
    // inliers and 100 pairs need 50.
    if ((float)v->inliers < (float)pairs * p->min_inlier_ratio || v->inliers < (u32)std::max(p->min_count, 0))
        return FEW_INLIERS;
    if (framegen_quat_angle(q) > p->max_turn) return TURNED_TOO_FAR;
    // The allowed shift scales with the scene: a median depth of 2000 and max_shift 0.5 permit
    // 1000 units. Without a positive depth there is no scale and the shift is not checked.
    if (depth > 0.0 && std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]) > depth * p->max_shift)
        return MOVED_TOO_FAR;
    return nullptr;
}

// Camera for every keyed vertex of the view; a pair that is no inlier but
// stayed within its own small motion is an object that moves by itself.
void place_view(const FramegenVertexList* b, const FramegenCameraParams* p, const Scratch* s, u32 pairs,
                u32 view_index, u32 key, FramegenPlacement* placements) {
    for (u32 r = 0; r < b->count; ++r) {
        const FramegenVertexRecord& rec = b->records[r];
        if (rec.view_key != key) continue;
        for (u32 k = 0; k < 3; ++k) {
            if (rec.vertex_keys[k] == 0) continue;
            // Placements run parallel to B's vertices, three per record. A vertex without a key
            // keeps its initial state here and is left to place_neighbours.
            FramegenPlacement& pl = placements[3 * r + k];
            pl.view = (s8)view_index;
            pl.kind = FRAMEGEN_PLACE_CAMERA;
            // H is unknown to the comparison, so 0 serves as a filler and does not hinder the
            // exact match.
            const FramegenViewPoint probe = {rec.vertex_keys[k], rec.view_pos[3 * k], rec.view_pos[3 * k + 1],
                                             rec.view_pos[3 * k + 2], 0.0f};
            // Pairs are in B's sorted order: find the key, then its exact point.
            const FramegenViewPoint* first = s->pair_point;
            const FramegenViewPoint* end = first + pairs;
            const FramegenViewPoint* hit = std::lower_bound(
                first, end, probe.key, [](const FramegenViewPoint& x, u32 key) { return x.key < key; });
            while (hit < end && hit->key == probe.key && compare_points(*hit, probe) < 0) ++hit;
            // A vertex whose point found no unambiguous partner still follows the camera, but
            // matched stays 0, which lets place_neighbours change it later.
            if (hit == end || compare_points(*hit, probe) != 0) continue;
            const u32 j = (u32)(hit - first);
            pl.matched = 1;
            // At depth 400 with a tolerance of 0.25, an outlier that moved less than 101 units
            // becomes an object. One that moved farther is taken for a wrong match and keeps the
            // camera placement.
            if (!s->inlier[j] &&
                distance(s->pair_a[j], s->pair_b[j]) < std::fabs((double)probe.z) * p->object_tolerance + 1.0) {
                pl.kind = FRAMEGEN_PLACE_OBJECT;
                // The object's position is its point in A, before the motion.
                std::copy(s->pair_a[j], s->pair_a[j] + 3, pl.position);
            }
        }
    }
}

// Vertices near moving objects or without view-space data follow their
// neighbours in the warp.
void place_neighbours(const FramegenVertexList* b, FramegenPlacement* placements) {
    for (u32 r = 0; r < b->count; ++r) {
        FramegenPlacement* pl = placements + 3 * r;
        const FramegenVertexRecord& rec = b->records[r];
        // In a triangle with an object vertex, unmatched camera vertices give way to their
        // neighbours, while matched ones keep the placement that a real pair supports.
        if (pl[0].kind == FRAMEGEN_PLACE_OBJECT || pl[1].kind == FRAMEGEN_PLACE_OBJECT ||
            pl[2].kind == FRAMEGEN_PLACE_OBJECT)
            for (u32 k = 0; k < 3; ++k)
                if (pl[k].kind == FRAMEGEN_PLACE_CAMERA && !pl[k].matched) pl[k].kind = FRAMEGEN_PLACE_NEIGHBOUR;
        const u32 placed = (pl[0].kind != 0) + (pl[1].kind != 0) + (pl[2].kind != 0);
        // With no placed vertex there is nothing to follow, and with three there is nothing left
        // to fill.
        if (placed == 0 || placed == 3) continue;
        const s8 view = pl[2].view >= 0 ? pl[2].view : (pl[1].view >= 0 ? pl[1].view : pl[0].view);
        for (u32 k = 0; k < 3; ++k)
            if (pl[k].kind == FRAMEGEN_PLACE_UNCHANGED && rec.vertex_keys[k] == 0) {
                pl[k].kind = FRAMEGEN_PLACE_NEIGHBOUR;
                pl[k].view = view;
            }
    }
}

}  // namespace

void framegen_camera_params_default(FramegenCameraParams* p) {
    // These defaults reject the whole result when a view with at least 24 keyed records fails,
    // because accept_partial is 0.
    p->iterations = 64;
    p->inlier_px = 1.0f;
    p->min_inlier_ratio = 0.5f;
    p->min_count = 24;
    p->max_turn = 0.35f;
    p->max_shift = 0.5f;
    p->object_tolerance = 0.25f;
    p->accept_partial = 0;
    p->mode = 0;
}

// The same order as a C-style callback; both pointers must refer to FramegenViewPoint.
int framegen_point_compare(const void* a, const void* b) {
    return compare_points(*(const FramegenViewPoint*)a, *(const FramegenViewPoint*)b);
}

// out needs room for three points per record, since duplicates are written first and removed only
// after sorting. Returns the number of points kept.
u32 framegen_collect_view_points(const FramegenVertexList* list, u32 view_key, FramegenViewPoint* out) {
    if (!list) return 0;
    u32 n = 0;
    for (u32 r = 0; r < list->count; ++r) {
        const FramegenVertexRecord& rec = list->records[r];
        if (rec.view_key != view_key) continue;
        for (u32 k = 0; k < 3; ++k)
            if (rec.vertex_keys[k] != 0)
                out[n++] = {rec.vertex_keys[k], rec.view_pos[3 * k], rec.view_pos[3 * k + 1], rec.view_pos[3 * k + 2],
                            rec.proj_distance[k]};
    }
    std::sort(out, out + n,
              [](const FramegenViewPoint& x, const FramegenViewPoint& y) { return compare_points(x, y) < 0; });
    u32 kept = 0;
    // Sorting has put equal points side by side, so comparing with the last kept one is enough.
    // The copy is safe in place because kept never passes i. Points with a NaN coordinate are all
    // kept, as NaN equals nothing.
    for (u32 i = 0; i < n; ++i) {
        const FramegenViewPoint& q = out[i];
        if (kept > 0) {
            const FramegenViewPoint& last = out[kept - 1];
            if (q.key == last.key && q.x == last.x && q.y == last.y && q.z == last.z) continue;
        }
        out[kept++] = q;
    }
    return kept;
}

i32 framegen_estimate_camera(const FramegenVertexList* a, const FramegenVertexList* b,
                             const FramegenCameraParams* params, FramegenCameraResult* result,
                             FramegenPlacement* placements) {
    // On this early return neither the result nor the placements are touched.
    if (!result || !params) return 0;
    *result = FramegenCameraResult{};
    result->mode = params->mode;
    const u32 prims = b ? b->count : 0;
    result->prims = prims;
    // placements must hold three entries per record of B. View -1 means that no view has claimed
    // the vertex.
    for (u32 i = 0; i < 3 * prims; ++i) placements[i] = FramegenPlacement{0, -1, 0, {0, 0, 0}};
    if (prims == 0) {
        result->reason = NO_PROJECTIONS;
        return 0;
    }

    // Views in order of first appearance among B's keyed records.
    u32 records[FRAMEGEN_MAX_VIEWS] = {};
    u32 views = 0;
    for (u32 r = 0; r < prims; ++r) {
        const FramegenVertexRecord& rec = b->records[r];
        // A record without any key opens no view and does not count towards the size of one.
        if (!has_key(rec)) continue;
        u32 v = 0;
        while (v < views && result->view[v].key != rec.view_key) ++v;
        if (v == views) {
            if (views == FRAMEGEN_MAX_VIEWS) {
                result->reason = TOO_MANY_VIEWS;
                result->view[0] = result->view[1] = result->view[2] = result->view[3] = FramegenCameraView{};
                return 0;
            }
            result->view[views++].key = rec.view_key;
        }
        ++records[v];
    }
    if (views == 0) {
        result->reason = NO_PROJECTIONS;
        return 0;
    }
    result->views = views;

    static const FramegenVertexList empty = {};
    // A missing A acts as an empty list: there are no pairs, so no view can get a camera.
    if (!a) a = &empty;
    Scratch s{};
    scratch_alloc(&s, a->count, prims);
    i32 verdict = 1;
    bool any_ok = false;
    for (u32 vi = 0; vi < views; ++vi) {
        FramegenCameraView* v = &result->view[vi];
        for (u32 r = 0; r < prims; ++r)
            if (b->records[r].view_key == v->key) {
                std::copy(b->records[r].area, b->records[r].area + 4, v->area);
                break;
            }
        u32 pairs = 0;
        v->reason = estimate_view(a, b, params, &s, v, &pairs);
        v->ok = v->reason == nullptr;
        if (v->ok) {
            any_ok = true;
            // Must run before the next view is estimated, which overwrites the pairs and inlier
            // marks in the shared scratch.
            place_view(b, params, &s, pairs, vi, v->key, placements);
        } else if (records[vi] >= (u32)std::max(params->min_count, 0)) {
            // Small failing views (an overlay, a minimap) do not spoil the verdict.
            verdict = 0;
            // The first large view that fails gives the overall reason; later ones keep theirs in
            // their own view entry.
            if (!result->reason) result->reason = v->reason;
        }
    }
    scratch_free(&s);

    result->verdict_ok = verdict;
    if (!verdict) {
        if (!(params->accept_partial && any_ok)) {
            for (u32 i = 0; i < 3 * prims; ++i) placements[i].kind = FRAMEGEN_PLACE_UNCHANGED;
            // Leaves before the tally below, so a rejected result reports zero for all placement
            // counts.
            return 0;
        }
        for (u32 i = 0; i < 3 * prims; ++i)
            if (placements[i].view >= 0 && !result->view[placements[i].view].ok) {
                placements[i].kind = FRAMEGEN_PLACE_UNCHANGED;
                placements[i].view = -1;
            }
        // A partial result counts as a success, but reason still names the first large view that
        // failed.
        result->verdict_ok = 1;
    }
    // Needs the final placements of all views, and comes before the tally so that vertices turned
    // into neighbours are counted as such.
    place_neighbours(b, placements);
    for (u32 i = 0; i < 3 * prims; ++i) {
        switch (placements[i].kind) {
            case FRAMEGEN_PLACE_CAMERA: ++result->place_camera; break;
            case FRAMEGEN_PLACE_OBJECT: ++result->place_object; break;
            case FRAMEGEN_PLACE_NEIGHBOUR: ++result->place_neighbour; break;
            default: ++result->place_unchanged; break;
        }
    }
    return 1;
}
