// Squash of 2D primitives in the GTE-squash mode: the GTE narrows the 3D
// scene to fit the wide window, so the game's own 2D elements (HUD, menus,
// text) are narrowed here to match, each about an anchor that keeps it in
// its place: its UI group's anchor from the display-list index, a sprite
// tag's anchor, or the view edge or centre by the thirds rule.
#include <cmath>

#include "core/bus/memory.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/dl_index/display_list_index.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/dl_index/ws_ui_index.h"

static const WsPrimSources k_index = {ws_ui_item_count, ws_ui_find_item, ws_index_drop,
                                      ws_sprite_anchor_find, ws_is_tagged_command,
                                      ws_classify_primitive};
static const WsPrimSources* s_src = &k_index;

void ws_set_prim_sources(const WsPrimSources* sources) { s_src = sources ? sources : &k_index; }
const WsPrimSources& ws_prim_sources() { return *s_src; }

i32 ws_squash_about(i32 x, i32 anchor, i32 num, i32 den) {
    const i32 d = x - anchor;
    const i32 half = d < 0 ? -(den / 2) : den / 2;
    return anchor + (d * num + half) / den;
}

i32 ws_squash_width(i32 w, i32 num, i32 den) {
    const i32 s = (w * num + den / 2) / den;
    return s > 1 ? s : 1;
}

// The ratio differs from 1:1 only in mode 1, so the cheap tests go first.
bool ws_squash_applies(i32* num, i32* den) {
    ws_get_squash_ratio(num, den);
    return *num != *den && *den > 0 && !ws_is_native_43_frame();
}

i32 ws_thirds_anchor(i32 x, i32 w) {
    const i32 origin = ws_get_split_origin_x(), view = ws_get_view_width();
    const i32 t = 6 * (x - origin) + 3 * w;   // six times the centre
    if (t < 2 * view) return origin;
    if (t > 4 * view) return origin + view;
    return origin + view / 2;
}

// A known source address (the command came by DMA from guest RAM).
static bool source_known() { return g_gpu.gp0_cmd_source_addr != GP0_SOURCE_UNKNOWN; }

// Whether a UI group can match at all, before any lookup (an empty index
// matches nothing, whatever else holds).
static bool ui_lookup_possible() {
    const WsSettings& s = g_ws.s;
    return s.auto_ui_squash && s.squash_num != s.squash_den && source_known() &&
           s_src->ui_item_count() != 0;
}

const WsUiItem* ws_find_ui_group() {
    i32 num, den;
    if (!ui_lookup_possible() || !ws_squash_applies(&num, &den)) return nullptr;
    const WsUiItem* item = s_src->find_ui_item(mem_phys_word_offset(g_gpu.gp0_cmd_source_addr));
    if (!item) return nullptr;
    const u32 n = g_gpu.gp0_words_needed;
    if (item->word_count == n && n <= GP0_FIFO_WORDS &&
        item->hash == ws_packet_hash(g_gpu.gp0_cmd_buf, n))
        return item;
    s_src->drop_index();   // the list changed since it was indexed
    return nullptr;
}

double ws_proportional_factor() {
    const WsSettings& s = g_ws.s;
    i32 num, den;
    ws_get_squash_ratio(&num, &den);
    if (!s.auto_ui_proportional || s.mode == 2 || den <= 0) return 1.0;
    const double r = num * 1.3333333333333333 / den;
    return r >= 1.0 ? 1.0 : std::sqrt(r);
}

i32 ws_squash_x_proportional(i32 x, i32 anchor, double factor) {
    i32 num, den;
    ws_get_squash_ratio(&num, &den);
    if (factor >= 1.0) return ws_squash_about(x, anchor, num, den);
    return anchor + (i32)std::lround(factor * ((double)num * (x - anchor) / den));
}

i32 ws_dual_draw_offset() {
    const i32 pass = gp0_dual_draw_pass();
    if (pass < 0) return 0;
    const i32 view = ws_get_view_width();
    return (pass == 0 ? view / 4 : (3 * view) / 4) - view / 2;
}

// The view the element tests compare with: origin and width of the shown
// split half or the display, and the display's lines.
struct View {
    i32 origin, width, lines;
};

static View current_view() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return View{ws_get_split_origin_x(), ws_get_view_width(), d.height > 0 ? d.height : 240};
}

// Elements that span the view, or are both wider than half of it and
// taller than a quarter, are backdrops and panels: they keep their size.
static bool backdrop_sized(const View& v, i32 x0, i32 y0, i32 x1, i32 y1) {
    const bool covers = x0 <= v.origin && x1 >= v.origin + v.width && y0 <= 0 && y1 >= v.lines;
    return covers || (x1 - x0 > v.width / 2 && y1 - y0 > v.lines / 4);
}

// Vertices squashed about the group's anchor (step 3 of the polygon squash).
static void squash_vertices(const WsUiItem& g, i32* xs, i32* ys, i32 count) {
    i32 num, den;
    ws_get_squash_ratio(&num, &den);
    const double f = ws_proportional_factor();
    const i32 dual = ws_dual_draw_offset(), ax = g.anchor_x, ay = g.anchor_y;
    for (i32 i = 0; i < count; ++i) {
        const i32 d = xs[i] - ax;
        const i32 dx = f >= 1.0 ? ws_squash_about(xs[i], ax, num, den) - ax
                                : (i32)std::lround((double)num * d / den * f);
        xs[i] = ax + dx + dual;
        if (f < 1.0) ys[i] = ay + (i32)std::lround((ys[i] - ay) * f);
    }
}

i32 ws_squash_polygon(i32* xs, i32* ys, i32 count) {
    if (!ui_lookup_possible() || s_src->is_tagged_command()) return 0;
    const WsUiItem* g = ws_find_ui_group();
    if (!g) return 0;
    squash_vertices(*g, xs, ys, count);
    return 1;
}

void ws_squash_quad(i32* xs, i32* ys) {
    if (!ui_lookup_possible()) return;
    if (!gpu_quad_is_axis_rect(xs, ys)) {
        ws_squash_polygon(xs, ys, 4);
        return;
    }
    if (s_src->is_tagged_command()) return;
    i32 x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (i32 i = 1; i < 4; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0, x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0, y1 = ys[i] > y1 ? ys[i] : y1;
    }
    if (backdrop_sized(current_view(), x0, y0, x1, y1)) return;
    if (const WsUiItem* g = ws_find_ui_group()) squash_vertices(*g, xs, ys, 4);
}

i32 ws_squash_rect(i32* x, i32* y, i32* w, i32* h) {
    if (*w <= 0 || !ui_lookup_possible() || s_src->is_tagged_command()) return 0;
    if (backdrop_sized(current_view(), *x, *y, *x + *w, *y + *h)) return 0;
    const WsUiItem* g = ws_find_ui_group();
    if (!g) return 0;
    i32 num, den;
    ws_get_squash_ratio(&num, &den);
    const double f = ws_proportional_factor();
    const i32 dual = ws_dual_draw_offset(), ax = g->anchor_x, ay = g->anchor_y;
    if (f >= 1.0) {
        *x = ws_squash_about(*x, ax, num, den) + dual;
        *w = ws_squash_width(*w, num, den);
        return 1;
    }
    const i32 x0 = ws_squash_x_proportional(*x, ax, f);
    const i32 x1 = ws_squash_x_proportional(*x + *w, ax, f);
    const i32 y0 = ay + (i32)std::lround((*y - ay) * f);
    const i32 y1 = ay + (i32)std::lround((*y + *h - ay) * f);
    *x = x0 + dual;
    *w = x1 - x0 > 1 ? x1 - x0 : 1;
    *y = y0;
    *h = y1 - y0 > 1 ? y1 - y0 : 1;
    return 1;
}

i32 ws_find_squash_anchor(i32* anchor_x) {
    i32 num, den;
    if (!source_known() || !ws_squash_applies(&num, &den)) return 0;
    const u32 src = g_gpu.gp0_cmd_source_addr, now = ws_now();
    const u32 header = mem_phys_word_offset(src - 4), own = mem_phys_word_offset(src);
    return (s_src->sprite_anchor_find(header, now, anchor_x) ||
            s_src->sprite_anchor_find(own, now, anchor_x))
               ? 1
               : 0;
}

// Fixed-size sprites: a tag's anchor first, then the UI group, then (with
// the HUD-squash switch) the thirds rule.
i32 ws_squash_sprite(i32* x, i32* y, i32 size, i32* h) {
    i32 num, den, anchor;
    if (!ws_squash_applies(&num, &den)) return 0;
    if (ws_find_squash_anchor(&anchor)) {
        *x = ws_squash_about(*x, anchor, num, den);
        return ws_squash_width(size, num, den);
    }
    i32 w = size;
    if (ws_squash_rect(x, y, &w, h)) return w;
    if (!g_ws.s.hud_sprt_squash) return 0;
    *x = ws_squash_about(*x, ws_thirds_anchor(*x, size), num, den);
    return ws_squash_width(size, num, den);
}
