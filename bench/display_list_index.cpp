// Building the display-list index for a 20,000-word list whose front layer
// holds 2,048 sprites (aim: under 4 ms, a quarter of a frame), grouping
// included: about two million pair tests when the layer is not dense
// enough to be centred as a whole. References in the same run: reading the
// list's words through the bus, the build of a dense layer (no pair tests),
// the grouping alone, and finding every item by its source address.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "core/bus/memory.h"
#include "devices/mdec.h"
#include "gpu/dl_index/display_list_index.h"
#include "gpu/commands/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/dl_index/ws_ui_index.h"

namespace {

constexpr u32 LIST = 0x80040000;
constexpr u32 WORLD_PACKETS = 500;   // three textured shaded triangles each
constexpr u32 UI_SPRITES = 2048;
constexpr u32 SPRITES_PER_PACKET = 28;

u32 s_words;   // words of the list, headers included

u32 xy(i32 x, i32 y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

// Packets one after another; returns the address after the packet.
u32 put_packet(u32 at, const std::vector<u32>& words, bool last) {
    const u32 next = last ? 0xFFFFFF : (at + 4 + 4 * (u32)words.size()) & 0xFFFFFF;
    mem_write32(at, ((u32)words.size() << 24) | next);
    for (size_t i = 0; i < words.size(); ++i) mem_write32(at + 4 + 4 * (u32)i, words[i]);
    s_words += 1 + (u32)words.size();
    return at + 4 + 4 * (u32)words.size();
}

// The world before the first empty packet (no rank), then one empty
// packet, then the UI: sprites on a loose grid with a few CLUTs.
void build_list() {
    s_words = 0;
    u32 at = LIST;
    for (u32 p = 0; p < WORLD_PACKETS; ++p) {
        std::vector<u32> w;
        for (u32 t = 0; t < 3; ++t) {
            const i32 x = (i32)((p * 7 + t * 13) % 300), y = (i32)((p * 11 + t * 5) % 220);
            const u32 tri[9] = {0x34808080, xy(x, y), 0x78000000, 0x00404040, xy(x + 20, y), 0x00050000,
                                0x00202020, xy(x, y + 20), 0};
            w.insert(w.end(), tri, tri + 9);
        }
        at = put_packet(at, w, false);
    }
    at = put_packet(at, {}, false);
    for (u32 s = 0; s < UI_SPRITES;) {
        std::vector<u32> w;
        for (u32 k = 0; k < SPRITES_PER_PACKET && s < UI_SPRITES; ++k, ++s) {
            const i32 x = (i32)(s % 64) * 5, y = (i32)(s / 64) * 7;
            w.push_back(0x7C808080);
            w.push_back(xy(x, y));
            w.push_back((0x7C00u + (s % 4) * 0x40) << 16);
        }
        at = put_packet(at, w, s >= UI_SPRITES);
    }
}

void prepare(bool dense) {
    gpu_power_on();
    mdec_reset();   // no movie has played: the frame is not held at 4:3
    gpu_write_gp1(0x08000001);   // 320 columns
    gpu_write_gp1(0x03000000);   // display on
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | (239u << 10) | 319u);
    ws_set_full_2d(true);
    ws_set_gte_game_mode(!dense);   // a GTE-decided game mode never centres the layer
    ws_configure(16, 9, 0, false, 1);
    ws_set_auto_ui_squash(true);
    build_list();
    if (ws_is_native_43_frame()) fprintf(stderr, "the frame is native 4:3: nothing is indexed\n");
}

void BM_IndexBuild(benchmark::State& state) {
    prepare(false);
    for (auto _ : state) ws_index_display_list(LIST);
    if (ws_ui_item_count() != UI_SPRITES || ws_ui_index_dense()) state.SkipWithError("the layer was not kept whole");
    state.counters["words"] = s_words;
    state.counters["items"] = ws_ui_item_count();
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

void BM_IndexBuildDense(benchmark::State& state) {
    prepare(true);
    for (auto _ : state) ws_index_display_list(LIST);
    if (ws_ui_item_count() != UI_SPRITES || !ws_ui_index_dense()) state.SkipWithError("the layer was not dense");
}
BENCHMARK(BM_IndexBuildDense)->Unit(benchmark::kMillisecond);

void BM_ReadList(benchmark::State& state) {
    prepare(false);
    for (auto _ : state) {
        u32 sum = 0;
        for (u32 i = 0; i < s_words; ++i) sum += mem_read32(LIST + 4 * i);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadList)->Unit(benchmark::kMillisecond);

// Set-up's lookup for every primitive it draws: all 2,048 items by src.
void BM_FindEveryItem(benchmark::State& state) {
    prepare(false);
    ws_index_display_list(LIST);
    std::vector<u32> srcs;
    for (u32 i = 0; i < ws_ui_item_count(); ++i) srcs.push_back(ws_ui_items()[i].src);
    for (auto _ : state)
        for (u32 src : srcs) benchmark::DoNotOptimize(ws_ui_find_item(src));
}
BENCHMARK(BM_FindEveryItem)->Unit(benchmark::kMillisecond);

void BM_GroupOnly(benchmark::State& state) {
    prepare(false);
    ws_index_display_list(LIST);
    std::vector<WsUiRect> in(ws_ui_item_count());
    for (size_t i = 0; i < in.size(); ++i) {
        const WsUiItem& it = ws_ui_items()[i];
        in[i] = {it.key, it.x, it.width, it.y, it.height, 0, (i32)i};
    }
    std::vector<WsUiRect> r;
    for (auto _ : state) {
        r = in;
        ws_group_ui_rects(r.data(), (i32)r.size(), 320, false, false);
    }
}
BENCHMARK(BM_GroupOnly)->Unit(benchmark::kMillisecond);

}  // namespace
