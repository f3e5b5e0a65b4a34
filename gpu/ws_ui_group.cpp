// UI rectangle grouping: the display-list index's kept items joined into
// groups of neighbouring pieces (a union-find over every pair), each group
// anchored where it is to stay when the picture is squashed.
#include <algorithm>
#include <climits>
#include <new>

#include "gpu/ws_ui_index.h"

constexpr i32 JOIN_GAP_X = 24;   // same key, or neighbours in the list: this far apart
constexpr i32 JOIN_GAP_Y = 4;

namespace {

// parent, then the extent [x0, x1) of each group at its root: 3 words a record.
i32 s_work_static[3 * WS_UI_ITEM_CAP];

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

void join_neighbours(const WsUiRect* r, i32 count, i32* parent) {
    for (i32 j = 0; j < count; ++j) {
        const WsUiRect& a = r[j];
        const i32 ax1 = a.x + a.width, ay1 = a.y + a.height;
        for (i32 l = j + 1; l < count; ++l) {
            const WsUiRect& b = r[l];
            const i32 bx1 = b.x + b.width, by1 = b.y + b.height;
            const i32 gap_x = std::max({0, b.x - ax1, a.x - bx1});
            const i32 gap_y = std::max({0, b.y - ay1, a.y - by1});
            const bool overlap_x = a.x < bx1 && b.x < ax1;
            const bool join = (overlap_x && gap_y <= JOIN_GAP_Y) || (a.key == b.key && gap_x <= JOIN_GAP_X) ||
                              (l == j + 1 && gap_x <= JOIN_GAP_X && gap_y <= JOIN_GAP_Y);
            if (!join) continue;
            const i32 rj = find_root(parent, j), rl = find_root(parent, l);
            if (rj != rl) parent[rl] = rj;
        }
    }
}

// No parent array: every record is a group of its own.
void own_groups(WsUiRect* r, i32 count, i32 n, bool in_place) {
    for (i32 i = 0; i < count; ++i) {
        r[i].group = i;
        r[i].anchor_x = in_place ? r[i].x + r[i].width / 2 : thirds_anchor(6 * (s64)r[i].x + 3 * (s64)r[i].width, n);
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
    const bool fits = count <= (i32)WS_UI_ITEM_CAP;
    i32* work = fits ? s_work_static : new (std::nothrow) i32[3 * (size_t)count];
    if (!work) {
        own_groups(records, count, n, in_place);
        return 0;
    }
    i32* parent = work;
    i32* gx0 = work + count;
    i32* gx1 = work + 2 * (size_t)count;
    for (i32 i = 0; i < count; ++i) parent[i] = i, gx0[i] = INT_MAX, gx1[i] = INT_MIN;
    join_neighbours(records, count, parent);
    for (i32 i = 0; i < count; ++i) {
        const i32 g = find_root(parent, i);
        records[i].group = g;
        gx0[g] = std::min(gx0[g], records[i].x);
        gx1[g] = std::max(gx1[g], records[i].x + records[i].width);
    }
    for (i32 i = 0; i < count; ++i) {
        const i32 g = records[i].group;
        records[i].anchor_x = in_place ? gx0[g] + (gx1[g] - gx0[g]) / 2 : thirds_anchor(3 * (s64)gx1[g] + 3 * (s64)gx0[g], n);
    }
    if (!fits) delete[] work;
    return 0;
}
