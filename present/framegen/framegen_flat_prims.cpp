// 2-D primitives (sprites, overlays, anything without view-space data) have
// no camera to follow: they are matched between two frames by their identity
// and their screen vertices are interpolated when they moved a little.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "present/framegen/framegen_warp.h"

namespace {

// Bounds the search, so a primitive that vanished from B costs at most eight comparisons and
// cannot pair with a lookalike far down the list.
constexpr u32 MATCH_WINDOW = 8;       // keyless records of B examined per record of A
constexpr float SMALL_PRIM = 48.0f;   // widest and tallest primitive that is flagged

// The OR is zero only when all three keys are zero; a single keyed vertex makes the record 3-D and
// excludes it here.
bool keyless(const FramegenVertexRecord& r) { return (r.vertex_keys[0] | r.vertex_keys[1] | r.vertex_keys[2]) == 0; }

// One buffer reused by every framegen_moved_flags call; it only grows until it is released.
struct Flags {
    u8* data;
    u32 capacity;
} s_moved = {};

}  // namespace

// `x` and `y` hold three entries per record of A and must be filled by the caller, because only
// matched, slightly moved primitives are overwritten. The return value is A's record count, not
// the number of primitives moved, or 0 when the inputs rule out any work.
u32 framegen_lerp_matched_prims(const FramegenVertexList* a, const FramegenVertexList* b, double f, float* x,
                                float* y, float tolerance) {
    // Written as negations so that a NaN fraction is refused along with 0, 1 and everything
    // outside.
    if (!(f < 1.0) || !(f > 0.0) || !a || !b || a->count == 0) return 0;
    // next[i]: the first keyless record of B at or after i, so that long runs
    // of 3-D primitives are skipped at once (without it: a plain walk).
    u32* next = (u32*)std::malloc(((size_t)b->count + 1) * sizeof(u32));
    if (next) {
        next[b->count] = b->count;
        // Filled from the back. For three records keyed, keyless, keyed the table reads 1, 1, 3,
        // 3, where 3 means none left.
        for (u32 i = b->count; i-- > 0;) next[i] = keyless(b->records[i]) ? i : next[i + 1];
    }
    auto next_keyless = [&](u32 i) {
        if (next) return next[i];
        while (i < b->count && !keyless(b->records[i])) ++i;
        return i;
    };
    // The cursor only moves forward, so matches keep the drawing order of both lists and no record
    // of B is used twice.
    u32 cursor = 0;
    for (u32 r = 0; r < a->count && cursor < b->count; ++r) {
        const FramegenVertexRecord& ra = a->records[r];
        if (!keyless(ra)) continue;
        u32 seen = 0, match = b->count;
        for (u32 i = next_keyless(cursor); i < b->count && seen < MATCH_WINDOW; i = next_keyless(i + 1), ++seen) {
            const FramegenVertexRecord& rb = b->records[i];
            if (rb.prim_hash == ra.prim_hash && rb.view_key == ra.view_key) {
                match = i;
                break;
            }
        }
        // A failed search leaves the cursor where it was, so one missing primitive does not cost
        // its successors their matches.
        if (match == b->count) continue;
        // Moves on even if the pair is rejected below. Of two identical sprites, the first in A
        // pairs with the first in B and the second with the second.
        cursor = match + 1;
        const FramegenVertexRecord& rb = b->records[match];
        bool within = true, moved = false;
        for (u32 k = 0; k < 3; ++k) {
            const float ex = std::fabs(rb.screen_x[k] - ra.screen_x[k]), ey = std::fabs(rb.screen_y[k] - ra.screen_y[k]);
            within = within && ex <= tolerance && ey <= tolerance;
            moved = moved || ex != 0.0f || ey != 0.0f;
        }
        // One vertex beyond the tolerance rejects the whole primitive, so it is never moved in
        // part.
        if (!within || !moved) continue;
        for (u32 k = 0; k < 3; ++k) {
            // From 10 to 14 with f = 0.25 the vertex lands on 11; the arithmetic is done in double
            // and narrowed at the end.
            x[3 * r + k] = (float)(ra.screen_x[k] + f * ((double)rb.screen_x[k] - ra.screen_x[k]));
            y[3 * r + k] = (float)(ra.screen_y[k] + f * ((double)rb.screen_y[k] - ra.screen_y[k]));
        }
    }
    std::free(next);
    return a->count;
}

void framegen_mark_moved_prims(const FramegenVertexList* a, const FramegenVertexList* b, float tolerance,
                               u8* flags) {
    if (!a || !flags) return;
    // Cleared before anything can fail, so a missing B or a failed allocation reads as nothing
    // moved.
    std::fill(flags, flags + a->count, 0);
    if (!b || a->count == 0) return;
    const size_t n = 3 * (size_t)a->count;
    float* x = (float*)std::malloc(n * sizeof(float));
    float* y = (float*)std::malloc(n * sizeof(float));
    if (x && y) {
        for (u32 r = 0; r < a->count; ++r)
            for (u32 k = 0; k < 3; ++k) x[3 * r + k] = a->records[r].screen_x[k], y[3 * r + k] = a->records[r].screen_y[k];
        // The halfway fraction serves only as a probe: a record whose coordinates come back
        // changed was matched and moved.
        framegen_lerp_matched_prims(a, b, 0.5, x, y, tolerance);
        for (u32 r = 0; r < a->count; ++r) {
            const FramegenVertexRecord& ra = a->records[r];
            const float w = std::max({ra.screen_x[0], ra.screen_x[1], ra.screen_x[2]}) -
                            std::min({ra.screen_x[0], ra.screen_x[1], ra.screen_x[2]});
            const float h = std::max({ra.screen_y[0], ra.screen_y[1], ra.screen_y[2]}) -
                            std::min({ra.screen_y[0], ra.screen_y[1], ra.screen_y[2]});
            // An extent of exactly 48 still counts as small; a NaN extent fails the test and is
            // skipped.
            if (!(w <= SMALL_PRIM && h <= SMALL_PRIM)) continue;
            for (u32 k = 0; k < 3; ++k)
                if (x[3 * r + k] != ra.screen_x[k] || y[3 * r + k] != ra.screen_y[k]) flags[r] = 1;
        }
    }
    std::free(x);
    std::free(y);
}

// The returned array belongs to this file: the next call overwrites it and may move it, and
// framegen_moved_flags_release frees it.
const u8* framegen_moved_flags(const FramegenVertexList* a, const FramegenVertexList* b) {
    if (!a) return nullptr;
    if (a->count > s_moved.capacity) {
        void* p = std::realloc(s_moved.data, a->count);
        // The old buffer is still held by s_moved when realloc fails, so it is neither leaked nor
        // lost.
        if (!p) return nullptr;
        s_moved.data = static_cast<u8*>(p), s_moved.capacity = a->count;
    }
    if (!s_moved.data) return nullptr;   // nothing ever held: an empty list
    framegen_mark_moved_prims(a, b, FRAMEGEN_MATCH_TOLERANCE, s_moved.data);
    return s_moved.data;
}

void framegen_moved_flags_release() {
    std::free(s_moved.data);
    // Pointer and capacity are cleared together, otherwise the next call would take the freed
    // buffer for large enough.
    s_moved = Flags{};
}
