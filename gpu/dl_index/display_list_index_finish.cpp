// The finish of the display-list index: of everything the walk offered it
// keeps the front-most layer (the UI rank), the panels drawn just behind
// that layer's pieces and the odd-shaped parts those pieces enclose, then
// groups what it kept and anchors every item.
#include <algorithm>
#include <cstdint>

#include "gpu/dl_index/display_list_index_internal.h"
#include "gpu/widescreen/ws_state.h"

constexpr u32 DENSE_ITEMS = 32;
constexpr i32 PANEL_GAP = 5;   // a panel this close below or above a piece belongs to it

namespace {

// The item marks of the finish (kept or not), one per item.
bool s_marked[WS_UI_ITEM_CAP];
WsUiRect s_records[WS_UI_ITEM_CAP];

bool overlaps_x(const WsUiItem& a, const WsUiItem& b) { return a.x < b.x + b.width && b.x < a.x + a.width; }
bool overlaps_y(const WsUiItem& a, const WsUiItem& b) { return a.y0 < b.y0 + b.h0 && b.y0 < a.y0 + a.h0; }

i32 vertical_gap(const WsUiItem& a, const WsUiItem& b) {
    return std::max({0, b.y0 - (a.y0 + a.h0), a.y0 - (b.y0 + b.h0)});
}

bool encloses(const WsUiItem& j, const WsUiItem& k) {
    return j.x <= k.x && k.x + k.width <= j.x + j.width && j.y0 <= k.y0 && k.y0 + k.h0 <= j.y0 + j.h0;
}

// Untextured quads and variable rectangles: what a game draws a panel with.
bool panel_kind(const WsUiItem& j) { return (j.command & 0xEC) == 0x28 || (j.command & 0xFC) == 0x60; }

bool is_backing_panel(const WsUiItem& j, const DlView& v) {
    const i32 tall = v.dh ? v.dh / 4 : 60;
    const bool big = j.width > v.vw / 4 || j.h0 > tall;
    const bool kind = panel_kind(j);
    if (big && !kind) return false;
    for (u32 i = 0; i < g_dl.item_count; ++i) {
        if (!s_marked[i]) continue;
        const WsUiItem& k = g_dl.items[i];
        if (kind && encloses(j, k)) return true;
        if (!big && overlaps_x(k, j) && vertical_gap(j, k) < PANEL_GAP) return true;
    }
    return false;
}

void mark_backing_panels(u16 second, const DlView& v) {
    for (bool changed = true; changed;) {
        changed = false;
        for (u32 i = 0; i < g_dl.item_count; ++i) {
            const WsUiItem& j = g_dl.items[i];
            if (s_marked[i] || j.non_axis || j.rank != second || !is_backing_panel(j, v)) continue;
            s_marked[i] = changed = true;
            ++g_dl.c.backing_panels;
        }
    }
}

// A non-rectangular part of the UI layer whose box the marked rectangles
// around it cover as one union box.
void mark_enclosed_parts(u16 ui_rank) {
    for (u32 i = 0; i < g_dl.item_count; ++i) {
        const WsUiItem& j = g_dl.items[i];
        if (s_marked[i] || !j.non_axis || j.rank != ui_rank) continue;
        bool any = false;
        i32 x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        for (u32 l = 0; l < g_dl.item_count; ++l) {
            const WsUiItem& k = g_dl.items[l];
            if (!s_marked[l] || k.non_axis || !overlaps_x(j, k) || !overlaps_y(j, k)) continue;
            x0 = any ? std::min(x0, k.x) : k.x, x1 = any ? std::max(x1, k.x + k.width) : k.x + k.width;
            y0 = any ? std::min(y0, k.y0) : k.y0, y1 = any ? std::max(y1, k.y0 + k.h0) : k.y0 + k.h0;
            any = true;
        }
        if (any && x0 <= j.x && j.x + j.width <= x1 && y0 <= j.y0 && j.y0 + j.h0 <= y1) {
            s_marked[i] = true;
            ++g_dl.c.enclosed_parts;
        }
    }
}

void keep_marked() {
    u32 kept = 0;
    for (u32 i = 0; i < g_dl.item_count; ++i) {
        if (s_marked[i]) {
            g_dl.items[kept] = g_dl.items[i];
            g_dl.items[kept].group = (i32)kept;
            ++kept;
            continue;
        }
        WsIndexCounters& c = g_dl.c;
        if (c.dropped_noted < 8) c.dropped_src[c.dropped_noted++] = g_dl.items[i].src;
        ++c.dropped_rank;
    }
    g_dl.item_count = kept;
}

// Each item's anchor y: the top of its group when the group lies in the
// upper half of the display, else its bottom.
void anchor_y(const DlView& v) {
    const u32 n = g_dl.item_count;
    static i32 top[WS_UI_ITEM_CAP], bottom[WS_UI_ITEM_CAP];
    for (u32 i = 0; i < n; ++i) top[i] = INT32_MAX, bottom[i] = INT32_MIN;
    for (u32 i = 0; i < n; ++i) {
        const WsUiItem& it = g_dl.items[i];
        const u32 g = (u32)it.group;
        if (g >= n) continue;
        top[g] = std::min(top[g], it.y), bottom[g] = std::max(bottom[g], it.y + it.height);
    }
    const i32 half = v.dh ? v.dh / 2 : 120;
    for (u32 i = 0; i < n; ++i) {
        WsUiItem& it = g_dl.items[i];
        const u32 g = (u32)it.group;
        const bool own = g >= n || top[g] > bottom[g];
        const i32 t = own ? it.y : top[g], b = own ? it.y + it.height : bottom[g];
        it.anchor_y = (t + b) / 2 < half ? t : b;
    }
}

// In the split view a small group straddling the middle of the picture is
// drawn in each half, centred on the middle.
void split_dual_draw(const DlView& v) {
    const WsSettings& s = g_ws.s;
    if (!s.split_on || s.mode == 2 || !ws_is_split_state_active()) return;
    const i32 vw2 = ws_get_view_width(), dh2 = v.dh ? v.dh : 240;
    const u32 n = g_dl.item_count;
    struct Extent {
        i32 x0, x1, y0, y1;
        bool full;
    };
    static Extent ext[WS_UI_ITEM_CAP];
    for (u32 g = 0; g < n; ++g) ext[g] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, true};
    for (u32 i = 0; i < n; ++i) {
        const WsUiItem& it = g_dl.items[i];
        Extent& e = ext[(u32)it.group];
        e.x0 = std::min(e.x0, it.x), e.x1 = std::max(e.x1, it.x + it.width);
        e.y0 = std::min(e.y0, it.y), e.y1 = std::max(e.y1, it.y + it.height);
        e.full = e.full && it.full_draw_area;
    }
    for (u32 i = 0; i < n; ++i) {
        WsUiItem& it = g_dl.items[i];
        const Extent& e = ext[(u32)it.group];
        if (!e.full || !(e.x0 < vw2 / 2 && vw2 / 2 < e.x1) || e.x1 - e.x0 > vw2 / 2 || e.y1 - e.y0 > dh2 / 4)
            continue;
        it.dual_draw = 1;
        it.anchor_x = v.origin + vw2 / 2;
    }
}

void group_and_anchor(const DlView& v) {
    const u32 n = g_dl.item_count;
    for (u32 i = 0; i < n; ++i) {
        const WsUiItem& it = g_dl.items[i];
        s_records[i] = {it.key, it.x, it.width, it.y, it.height, 0, (i32)i};
    }
    ws_group_ui_rects(s_records, (i32)n, v.vw, g_dl.dense, g_ws.s.auto_ui_in_place);
    for (u32 i = 0; i < n; ++i) {
        g_dl.items[i].anchor_x = s_records[i].anchor_x + v.origin;
        g_dl.items[i].group = s_records[i].group;
    }
    anchor_y(v);
    split_dual_draw(v);
}

}  // namespace

void dl_finish(const DlView& v, u16 max_rank) {
    const u32 n = g_dl.item_count;
    if (n == 0) return;
    if (max_rank == WS_RANK_NONE) {
        g_dl.c.dropped_rank += n;
        g_dl.item_count = 0;
        return;
    }
    g_dl.ui_rank = max_rank;
    u16 second = WS_RANK_NONE;
    for (u32 i = 0; i < n; ++i) {
        const WsUiItem& it = g_dl.items[i];
        s_marked[i] = !it.non_axis && it.rank == max_rank;
        if (!it.non_axis && it.rank < max_rank && (second == WS_RANK_NONE || it.rank > second)) second = it.rank;
    }
    if (second != WS_RANK_NONE) mark_backing_panels(second, v);
    mark_enclosed_parts(max_rank);
    keep_marked();
    g_dl.dense = g_dl.item_count >= DENSE_ITEMS && !g_ws.s.gte_game_mode && !ws_split_rule_holds();
    if (g_dl.item_count > 0) group_and_anchor(v);
}
