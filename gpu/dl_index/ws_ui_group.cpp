// UI rectangle grouping: the display-list index's kept items joined into
// groups of neighbouring pieces (a union-find over every pair), each group
// anchored where it is to stay when the picture is squashed.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "gpu/dl_index/ws_ui_index.h"

constexpr i32 JOIN_GAP_X = 24;   // same key, or neighbours in the list: this far apart
constexpr i32 JOIN_GAP_Y = 4;

namespace {

// Keeps coordinate differences of the pair tests inside i32.
constexpr s64 COORD_LIMIT = 1 << 28;

// The records as columns, so the pair tests of one record against all later
// ones run over plain arrays; per record: left, right, top, bottom, key.
struct Columns {
    i32 *x0, *x1, *y0, *y1;
    u32* key;
    u8* join;   // the pair tests' verdicts for the current record
    i32 *parent, *gx0, *gx1;
};

// Sized for the index's item cap; larger inputs allocate.
constexpr u32 STATIC_RECORDS = WS_UI_ITEM_CAP;
i32 s_ints[8 * STATIC_RECORDS];
u32 s_keys[STATIC_RECORDS];
u8 s_join[STATIC_RECORDS];

i32 clamp_coord(s64 v) { return (i32)std::clamp<s64>(v, -COORD_LIMIT, COORD_LIMIT); }

void fill_columns(const WsUiRect* r, i32 count, const Columns& c) {
    for (i32 i = 0; i < count; ++i) {
        c.x0[i] = clamp_coord(r[i].x), c.x1[i] = clamp_coord((s64)r[i].x + r[i].width);
        c.y0[i] = clamp_coord(r[i].y), c.y1[i] = clamp_coord((s64)r[i].y + r[i].height);
        c.key[i] = r[i].key;
        c.parent[i] = i;
    }
}

i32 find_root(i32* parent, i32 i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];   // path halving
        i = parent[i];
    }
    return i;
}

// Anchor by thirds of a view n wide, t being six times the centre x:
// the left edge, the middle or the right edge.
i32 thirds_anchor(s64 t, i32 n) {
    if (t < 2 * (s64)n) return 0;
    if (t <= 4 * (s64)n) return n / 2;
    return n;
}

// Two records join when they overlap horizontally and lie at most 4 lines
// apart, when their keys are equal and they lie at most 24 columns apart,
// or when they follow each other in the input and are that close both ways.
// Gaps are 0 for overlapping spans. Unions go in pair order, the later
// record's root under the earlier one's, as the group numbers depend on it.
void join_records(const Columns& c, i32 count) {
    for (i32 j = 0; j + 1 < count; ++j) {
        const i32 ax0 = c.x0[j], ax1 = c.x1[j], ay0 = c.y0[j], ay1 = c.y1[j];
        const u32 akey = c.key[j];
        for (i32 l = j + 1; l < count; ++l) {
            const bool close_x = (c.x0[l] - ax1 <= JOIN_GAP_X) & (ax0 - c.x1[l] <= JOIN_GAP_X);
            const bool close_y = (c.y0[l] - ay1 <= JOIN_GAP_Y) & (ay0 - c.y1[l] <= JOIN_GAP_Y);
            const bool overlap_x = (ax0 < c.x1[l]) & (c.x0[l] < ax1);
            c.join[l] = (u8)((overlap_x & close_y) | ((c.key[l] == akey) & close_x));
        }
        const i32 n = j + 1;
        const bool neighbours = (c.x0[n] - ax1 <= JOIN_GAP_X) & (ax0 - c.x1[n] <= JOIN_GAP_X) &
                                (c.y0[n] - ay1 <= JOIN_GAP_Y) & (ay0 - c.y1[n] <= JOIN_GAP_Y);
        c.join[n] |= (u8)neighbours;
        for (i32 l = j + 1; l < count; ++l) {
            if (l + 8 <= count) {   // most verdicts are no: skip them eight at a time
                u64 eight;
                std::memcpy(&eight, c.join + l, 8);
                if (eight == 0) {
                    l += 7;
                    continue;
                }
            }
            if (!c.join[l]) continue;
            const i32 rj = find_root(c.parent, j), rl = find_root(c.parent, l);
            if (rj != rl) c.parent[rl] = rj;
        }
    }
}

// No parent array: every record is a group of its own.
void own_groups(WsUiRect* r, i32 count, i32 n, bool in_place) {
    for (i32 i = 0; i < count; ++i) {
        r[i].group = i;
        r[i].anchor_x = in_place ? clamp_coord((s64)r[i].x + r[i].width / 2)
                                 : thirds_anchor(6 * (s64)r[i].x + 3 * (s64)r[i].width, n);
    }
}

}  // namespace

i32 ws_group_ui_rects(WsUiRect* records, i32 count, i32 view_width, bool centre_all, bool in_place) {
    if (count <= 0 || !records || view_width <= 0) return 1;
    const i32 n = view_width;
    if (centre_all) {
        for (i32 i = 0; i < count; ++i) records[i].anchor_x = n / 2, records[i].group = i;
        return count;
    }
    const bool fits = (u32)count <= STATIC_RECORDS;
    i32* ints = fits ? s_ints : new (std::nothrow) i32[8 * (size_t)count];
    u32* keys = fits ? s_keys : new (std::nothrow) u32[(size_t)count];
    u8* join = fits ? s_join : new (std::nothrow) u8[(size_t)count];
    if (!ints || !keys || !join) {
        delete[] ints;
        delete[] keys;
        delete[] join;
        own_groups(records, count, n, in_place);
        return 0;
    }
    const size_t m = (size_t)count;
    const Columns c = {ints, ints + m, ints + 2 * m, ints + 3 * m, keys, join, ints + 4 * m, ints + 5 * m, ints + 6 * m};
    fill_columns(records, count, c);
    join_records(c, count);
    for (i32 i = 0; i < count; ++i) c.gx0[i] = INT_MAX, c.gx1[i] = INT_MIN;
    for (i32 i = 0; i < count; ++i) {
        const i32 g = find_root(c.parent, i);
        records[i].group = g;
        c.gx0[g] = std::min(c.gx0[g], c.x0[i]);
        c.gx1[g] = std::max(c.gx1[g], c.x1[i]);
    }
    for (i32 i = 0; i < count; ++i) {
        const i32 g = records[i].group;
        records[i].anchor_x = in_place ? c.gx0[g] + (c.gx1[g] - c.gx0[g]) / 2
                                       : thirds_anchor(3 * (s64)c.gx1[g] + 3 * (s64)c.gx0[g], n);
    }
    if (!fits) {
        delete[] ints;
        delete[] keys;
        delete[] join;
    }
    return 0;
}
