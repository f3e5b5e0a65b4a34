// The display-list index: the walk over the guest's display list at each
// linked-list DMA start, which offers every command of the layers it ranks
// to the index, and the walk check by which the DMA's own walk drops the
// index once the list no longer is what was indexed. Fixed arrays only:
// the build runs once per list DMA and allocates nothing.
#include <algorithm>

#include "core/bus/memory.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/dl_index/display_list_index_internal.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/widescreen/ws_state.h"

constexpr u32 LIST_END = 0xFFFFFF;
constexpr u32 PACKET_WORDS_MAX = 255;
constexpr u64 HASH_SEED = 0x14650FB0739D0383ull;
constexpr u64 HASH_PRIME = 0x100000001B3ull;

DlIndex g_dl = [] {
    DlIndex d{};
    d.ui_rank = WS_RANK_NONE;
    return d;
}();

u64 ws_packet_hash(const u32* words, u32 n) {
    u64 h = HASH_SEED;
    for (u32 i = 0; i < n; ++i) {
        const u32 w = words[i];
        h = (h ^ (w & 0xFF)) * HASH_PRIME;
        h = (h ^ ((w >> 8) & 0xFF)) * HASH_PRIME;
        h = (h ^ ((w >> 16) & 0xFF)) * HASH_PRIME;
        h = (h ^ (w >> 24)) * HASH_PRIME;
    }
    return (h ^ n) * HASH_PRIME;
}

// ---- Queries

u32 ws_ui_item_count() { return g_dl.item_count; }
const WsUiItem* ws_ui_items() { return g_dl.items; }
bool ws_ui_index_dense() { return g_dl.dense; }
u16 ws_ui_rank() { return g_dl.ui_rank; }
u32 ws_ui_index_generation() { return g_dl.generation; }
u32 ws_index_packet_count() { return g_dl.packet_count; }
void ws_index_get_counters(WsIndexCounters* out) {
    if (out) *out = g_dl.c;
}

// Set-up asks for every primitive it draws: a binary search over the items
// ordered by src finds the first item of that src as a scan in list order
// would.
const WsUiItem* ws_ui_find_item(u32 src) {
    DlIndex& d = g_dl;
    if (!d.item_order_valid) {
        for (u32 i = 0; i < d.item_count; ++i) d.item_order[i] = (u16)i;
        std::sort(d.item_order, d.item_order + d.item_count, [&d](u16 a, u16 b) {
            return d.items[a].src != d.items[b].src ? d.items[a].src < d.items[b].src : a < b;
        });
        d.item_order_valid = true;
    }
    const u16* begin = d.item_order;
    const u16* end = begin + d.item_count;
    const u16* it = std::lower_bound(begin, end, src, [&d](u16 n, u32 k) { return d.items[n].src < k; });
    return it != end && d.items[*it].src == src ? &d.items[*it] : nullptr;
}

void ws_index_drop() {
    g_dl.item_count = g_dl.packet_count = 0;
    g_dl.item_order_valid = false;
    ++g_dl.generation;
    g_dl.ui_rank = WS_RANK_NONE;
    g_dl.dense = false;
}

void ws_index_reset() {
    ws_index_drop();
    g_dl.c = WsIndexCounters{};
}

// ---- Offering a command

namespace {

// The list walk's position: the current ordering-table rank and the draw
// area the list has set so far.
struct Walk {
    DlView v;
    i32 area_left, area_right;
    u16 rank, max_rank;
};

struct Box {
    i32 x0, x1, y0, y1;
    bool non_axis;
};

Box vertex_box(const u32* w, u32 op, u32 vertices) {
    const u32 stride = 1 + ((op >> 4) & 1) + ((op >> 2) & 1);   // shading, texture words
    i32 xs[4], ys[4];
    for (u32 k = 0; k < vertices; ++k) {
        xs[k] = gpu_sext11(w[1 + k * stride]);
        ys[k] = gpu_sext11(w[1 + k * stride] >> 16);
    }
    Box b = {xs[0], xs[0], ys[0], ys[0], true};
    for (u32 k = 1; k < vertices; ++k) {
        b.x0 = std::min(b.x0, xs[k]), b.x1 = std::max(b.x1, xs[k]);
        b.y0 = std::min(b.y0, ys[k]), b.y1 = std::max(b.y1, ys[k]);
    }
    if (vertices == 4) b.non_axis = !gpu_quad_is_axis_rect(xs, ys);
    return b;
}

// A rectangle's box; false when it has no area.
bool rect_box(const u32* w, u32 op, Box* b) {
    i32 width, height;
    if (op >= 0x68) {
        static const i32 k_size[3] = {1, 8, 16};
        width = height = k_size[((op >> 3) & 3) - 1];
    } else if (op & 0x04) {
        width = (i32)(w[3] & 0x3FF), height = (i32)((w[3] >> 16) & 0x1FF);
    } else {
        width = (i32)std::min<u32>(w[2] & 0xFFFF, 1023);
        height = w[2] > 0x01FEFFFF ? 511 : (i32)(w[2] >> 16);
    }
    if (width == 0 || height == 0) return false;
    const i32 x = gpu_sext11(w[1]), y = gpu_sext11(w[1] >> 16);
    *b = {x, x + width, y, y + height, false};
    return true;
}

// Items that share a key are drawn with the same texture source in the same
// 24-line band, or are the same kind of untextured primitive there.
u32 grouping_key(const u32* w, u32 op, u32 len, i32 y, i32 height) {
    const u32 fam = op < 0x60 ? 1 : 2;
    const bool polygon = op < 0x60;
    u32 t = 0;
    if (!polygon || (op & 0x04)) {
        // A 2-word sprite has no word 2: its texture source counts as 0.
        t = (len > 2 ? w[2] >> 16 : 0) * 0x9E3779B1u;
        if (polygon) t ^= (w[(op & 0x10) ? 5 : 4] >> 5) & 0xFF800;
    }
    const i32 centre = y + (i32)(s16)height / 2;
    if (centre >= 0) t ^= (((u32)centre * 0xAAABu) >> 17) & 0xF8;
    const u32 key = t ^ fam;
    return key ? key : 1;
}

bool too_big(const Walk& k, const Box& b) {
    const i32 vw = k.v.vw, origin = k.v.origin;
    if (b.x0 <= origin + vw / 64 && b.x1 >= origin + vw - vw / 64) return true;   // spans the view
    const i32 tall = k.v.dh ? k.v.dh / 4 : 60;
    return b.x1 - b.x0 > vw / 2 && b.y1 - b.y0 > tall;
}

void offer(const Walk& k, const u32* w, u32 len, u32 src) {
    WsIndexCounters& c = g_dl.c;
    if (g_dl.item_count >= WS_UI_ITEM_CAP) {
        ++c.over_cap;
        return;
    }
    const u32 op = w[0] >> 24;
    Box b;
    if ((op & 0xE8) == 0x28) {
        b = vertex_box(w, op, 4);
        if (b.non_axis) ++c.not_axis;
    } else if ((op & 0xE8) == 0x20) {
        b = vertex_box(w, op, 3);
    } else if (op < 0x60 || op >= 0x80) {
        ++c.refused_opcode;
        return;
    } else if (!rect_box(w, op, &b)) {
        ++c.degenerate;
        return;
    }
    if (too_big(k, b)) {
        ++c.too_big;
        return;
    }
    WsUiItem& it = g_dl.items[g_dl.item_count];
    it = WsUiItem{};
    it.x = b.x0 - k.v.origin;
    it.width = b.x1 - b.x0;
    it.y = it.y0 = b.y0;
    it.height = it.h0 = b.y1 - b.y0;
    it.key = grouping_key(w, op, len, it.y, it.height);
    it.group = (i32)g_dl.item_count;
    it.src = mem_phys_word_offset(src);
    it.rank = k.rank;
    it.command = (u8)op;
    it.full_draw_area = k.area_right - k.area_left + 1 >= k.v.display_width;
    it.non_axis = b.non_axis;
    it.word_count = len;
    it.hash = ws_packet_hash(w, len);
    ++g_dl.item_count;
}

// The commands of one packet (its n words at `words`, the first at guest
// address `first`).
void walk_commands(Walk& k, const u32* words, u32 n, u32 first) {
    for (u32 i = 0; i < n;) {
        const u32 op = words[i] >> 24;
        const u32 len = gp0_command_words(op);
        // Unknown opcodes and polylines have no fixed length; transfers
        // carry pixels, not commands.
        if (len == 0 || len == GP0_WORDS_POLYLINE || (op >= 0xA0 && op < 0xC0) || i + len > n) return;
        const bool ranked = k.rank != WS_RANK_NONE;
        if (ranked && op >= 0x20 && op < 0x80)
            k.max_rank = k.max_rank == WS_RANK_NONE ? k.rank : std::max(k.max_rank, k.rank);
        if (ranked) offer(k, words + i, len, first + 4 * i);
        if (op == 0xE3) k.area_left = (i32)(words[i] & 0x3FF);
        if (op == 0xE4) k.area_right = (i32)(words[i] & 0x3FF);
        i += len;
    }
}

DlView current_view() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return {ws_get_split_origin_x(), ws_get_view_width(), d.height, d.width};
}

bool index_applies() {
    const WsSettings& s = g_ws.s;
    return s.auto_ui_squash && s.squash_num != s.squash_den && !ws_is_native_43_frame();
}

}  // namespace

void ws_index_display_list(u32 start) {
    ++g_dl.generation;
    g_dl.item_count = g_dl.packet_count = 0;
    g_dl.item_order_valid = false;
    g_dl.ui_rank = WS_RANK_NONE;
    g_dl.dense = false;
    const WsIndexCounters keep = g_dl.c;
    g_dl.c = WsIndexCounters{};
    g_dl.c.invalidations = keep.invalidations, g_dl.c.not_listed = keep.not_listed;
    g_dl.c.header_differs = keep.header_differs, g_dl.c.count_differs = keep.count_differs;
    g_dl.c.content_differs = keep.content_differs, g_dl.c.last_key = keep.last_key;
    if (!index_applies()) return;

    Walk k = {current_view(), (i32)g_gpu.draw_area_left, (i32)g_gpu.draw_area_right, WS_RANK_NONE,
              WS_RANK_NONE};
    u32 words[PACKET_WORDS_MAX];
    u32 addr = mem_dma_word_offset(start);
    for (;;) {
        const u32 header = mem_read32(addr);
        if (g_dl.packet_count >= WS_PACKET_CAP) {   // too long, or a loop
            ++g_dl.c.over_cap;
            g_dl.item_count = g_dl.packet_count = 0;
            ++g_dl.generation;
            g_dl.item_order_valid = false;
            return;
        }
        const u32 n = header >> 24;
        for (u32 i = 0; i < n; ++i) words[i] = mem_read32(mem_dma_word_offset(addr + 4 + 4 * i));
        g_dl.packets[g_dl.packet_count++] = {mem_phys_word_offset(addr), header, n, ws_packet_hash(words, n)};
        ++g_dl.generation;
        if (n == 0) ++k.rank;   // wraps: the first empty packet gives rank 0
        else walk_commands(k, words, n, addr + 4);
        const u32 next = header & LIST_END;
        if (next == LIST_END) break;
        addr = mem_dma_word_offset(next);
    }
    dl_finish(k.v, k.max_rank);
    g_dl.item_order_valid = false;
}

// ---- Walk check

namespace {

void refresh_sorted_view() {
    DlIndex& d = g_dl;
    if (d.sorted_valid && d.sorted_generation == d.generation && d.sorted_count == d.packet_count) return;
    for (u32 i = 0; i < d.packet_count; ++i) d.sorted[i] = (u16)i;
    std::sort(d.sorted, d.sorted + d.packet_count, [&d](u16 a, u16 b) {
        return d.packets[a].key != d.packets[b].key ? d.packets[a].key < d.packets[b].key : a < b;
    });
    d.sorted_generation = d.generation;
    d.sorted_count = d.packet_count;
    d.sorted_valid = true;
}

// The first record of the packet at `addr`, or null.
const WsPacketRecord* find_packet(u32 addr) {
    refresh_sorted_view();
    const u32 key = mem_phys_word_offset(addr);
    const u16* begin = g_dl.sorted;
    const u16* end = begin + g_dl.sorted_count;
    const u16* it = std::lower_bound(begin, end, key,
                                     [](u16 n, u32 k) { return g_dl.packets[n].key < k; });
    return it != end && g_dl.packets[*it].key == key ? &g_dl.packets[*it] : nullptr;
}

void invalidate(u32* reason, u32 addr) {
    ++*reason;
    ++g_dl.c.invalidations;
    g_dl.c.last_key = mem_phys_word_offset(addr);
    ws_index_drop();
}

}  // namespace

void ws_check_list_header(u32 addr, u32 header) {
    if (g_dl.item_count == 0) return;
    const WsPacketRecord* p = find_packet(addr);
    if (!p) invalidate(&g_dl.c.not_listed, addr);
    else if (p->header != header) invalidate(&g_dl.c.header_differs, addr);
}

void ws_check_list_packet(u32 addr, u32 count) {
    if (g_dl.item_count == 0) return;
    const WsPacketRecord* p = find_packet(addr);
    if (!p) {
        invalidate(&g_dl.c.not_listed, addr);
        return;
    }
    if (p->count != count) {
        invalidate(&g_dl.c.count_differs, addr);
        return;
    }
    u32 words[PACKET_WORDS_MAX];
    const u32 n = std::min(count, PACKET_WORDS_MAX);
    for (u32 i = 0; i < n; ++i) words[i] = mem_read32(mem_dma_word_offset(addr + 4 + 4 * i));
    if (ws_packet_hash(words, n) != p->hash) invalidate(&g_dl.c.content_differs, addr);
}
