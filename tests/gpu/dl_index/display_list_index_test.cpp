// The display-list index over display lists built in guest RAM: when it
// indexes at all, the layers it keeps, the boxes it refuses, grouping keys,
// backing panels and enclosed parts, anchors, caps, the walk check (alone
// and inside a real channel-2 DMA) and the packet hash.
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "devices/dma.h"
#include "devices/dma_list.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/dl_index/display_list_index.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/dl_index/ws_ui_index.h"
#include "tests/gpu/gpu_test_util.h"
#include "machine/machine.h"

namespace {

u32 g_now = 100;
bool g_mdec = false;
const WsFrameSources k_fake_sources = {
    [] { return g_now; },
    [](GpuFrameEvidence* out) { *out = GpuFrameEvidence{WS_FRAME_NEVER, false, WS_FRAME_NEVER, 0}; },
    [](u32) { return g_mdec; },
};

constexpr u32 LIST_BASE = 0x80100000;
constexpr u32 LIST_END = 0xFFFFFF;

u32 xy(i32 x, i32 y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

// Commands as a game would put them in its packets.
std::vector<u32> flat_rect(i32 x, i32 y, i32 w, i32 h) { return {0x60404040, xy(x, y), ((u32)h << 16) | (u32)w}; }
std::vector<u32> sprite16(i32 x, i32 y, u32 clut) { return {0x7C808080, xy(x, y), clut << 16}; }
std::vector<u32> tex_rect(i32 x, i32 y, i32 w, i32 h, u32 clut) {
    return {0x64808080, xy(x, y), clut << 16, ((u32)h << 16) | (u32)w};
}
std::vector<u32> flat_quad(i32 x0, i32 y0, i32 x1, i32 y1) {
    return {0x28202020, xy(x0, y0), xy(x1, y0), xy(x0, y1), xy(x1, y1)};
}
std::vector<u32> flat_tri(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    return {0x20202020, xy(x0, y0), xy(x1, y1), xy(x2, y2)};
}
std::vector<u32> shaded_tri(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
    return {0x30FF0000, xy(x0, y0), 0x0000FF00, xy(x1, y1), 0x000000FF, xy(x2, y2)};
}
std::vector<u32> join(std::initializer_list<std::vector<u32>> parts) {
    std::vector<u32> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A display list in guest RAM: packets laid out one after another, each
// header linked to the next, the last ending the list.
struct List {
    u32 cursor = LIST_BASE;
    u32 last = 0;   // header address of the last packet; 0 = none yet
    std::vector<u32> packets;

    u32 packet(const std::vector<u32>& words) {
        const u32 at = cursor;
        if (last) mem_write32(last, (mem_read32(last) & 0xFF000000) | (at & 0xFFFFFF));
        mem_write32(at, ((u32)words.size() << 24) | LIST_END);
        for (size_t i = 0; i < words.size(); ++i) mem_write32(at + 4 + 4 * (u32)i, words[i]);
        cursor = at + 4 + 4 * (u32)words.size();
        last = at;
        packets.push_back(at);
        return at;
    }
    u32 layer() { return packet({}); }   // an empty packet: the next rank
    u32 start() const { return packets.empty() ? LIST_BASE : packets[0]; }
};

void show_display(u32 mode_word) {
    gpu_write_gp1(0x08000000 | mode_word);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
}

WsIndexCounters counters() {
    WsIndexCounters c;
    ws_index_get_counters(&c);
    return c;
}

class DisplayListIndex : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        g_now = 100, g_mdec = false;
        ws_set_frame_sources(&k_fake_sources);
        ws_reset_frame_history();
        ws_reset_movie_verdict();
        ws_set_full_2d(true);   // every frame is a game frame
        ws_configure(16, 9, 0, false, 1);
        ws_set_auto_ui_squash(true);
        show_display(1);   // 320 columns
        gp0({0xE3000000, 0xE4000000 | (239u << 10) | 319u});
    }
    void TearDown() override {
        ws_set_auto_ui_squash(false);
        ws_set_auto_ui_in_place(false);
        ws_set_full_2d(false);
        ws_set_gte_game_mode(false);
        ws_set_split_view(false, 0);
        ws_configure(4, 3, 0, false, 0);
        ws_set_frame_sources(nullptr);
        GpuTest::TearDown();
    }
    static i32 display_height() {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        return d.height;
    }
    // The item made from the command at word `word` of packet `packet`.
    static const WsUiItem* item_at(u32 packet, u32 word) {
        return ws_ui_find_item(mem_phys_word_offset(packet + 4 + 4 * word));
    }
};

}  // namespace

TEST(PacketHash, EmptyAndCrossCheckedLists) {
    // Expected values from an independent computation of the same hash.
    struct Case {
        std::vector<u32> words;
        u64 want;
    };
    const Case k_cases[] = {
        {{}, 0x44BD2BD473CCF799ull},
        {{0}, 0x746534C4C59997F6ull},
        {{0x02000000}, 0x746C00C4C59F5E48ull},
        {{0x64808080, 0x00100020, 0x7FC00000, 0x00100010}, 0x8D5D2B5B88129B0Eull},
        {{0xFFFFFFFF, 0x12345678, 0x9ABCDEF0}, 0x71935FF7A6E1B054ull},
    };
    for (const Case& c : k_cases)
        EXPECT_EQ(ws_packet_hash(c.words.data(), (u32)c.words.size()), c.want) << c.words.size() << " words";
}

TEST_F(DisplayListIndex, IndexesOnlyInSquashModeWithTheSwitchOnAndAWideFrame) {
    List l;
    l.layer();
    const u32 p = l.packet(join({sprite16(20, 20, 0x7FC0), sprite16(40, 20, 0x7FC0)}));
    ws_index_display_list(l.start());
    ASSERT_EQ(ws_ui_item_count(), 2u) << "the baseline indexes";
    ASSERT_NE(item_at(p, 0), nullptr);
    EXPECT_EQ(ws_index_packet_count(), 2u);

    struct Case {
        const char* what;
        void (*arrange)();
    };
    const Case k_cases[] = {
        {"mode 0", [] { ws_configure(16, 9, 0, false, 0); }},
        {"native wide", [] { ws_configure(16, 9, 0, false, 2); }},
        {"a 4:3 window", [] { ws_configure(4, 3, 0, false, 1); }},
        {"switch off", [] { ws_set_auto_ui_squash(false); }},
        {"native 4:3 frame (no game mode)", [] { ws_set_full_2d(false); }},
        {"native 4:3 frame (a movie)", [] { g_mdec = true; }},
    };
    for (const Case& c : k_cases) {
        ws_index_display_list(l.start());
        ASSERT_EQ(ws_ui_item_count(), 2u);
        c.arrange();
        ws_reset_movie_verdict();
        ws_index_display_list(l.start());
        EXPECT_EQ(ws_ui_item_count(), 0u) << c.what;
        EXPECT_EQ(ws_index_packet_count(), 0u) << c.what;
        EXPECT_EQ(ws_ui_rank(), 0xFFFF) << c.what;
        ws_configure(16, 9, 0, false, 1);
        ws_set_auto_ui_squash(true);
        ws_set_full_2d(true);
        g_mdec = false;
        ws_reset_movie_verdict();
    }
}

TEST_F(DisplayListIndex, KeepsTheFrontLayerOnly) {
    List l;
    l.packet(sprite16(20, 20, 0x7FC0));   // before the first empty packet: no rank
    l.layer();
    const u32 back = l.packet(sprite16(200, 100, 0x7FC0));   // rank 0
    l.layer();
    const u32 front = l.packet(join({sprite16(20, 20, 0x7FC0), flat_rect(40, 40, 20, 10)}));   // rank 1
    l.layer();   // a trailing empty layer has no primitive: it does not count
    ws_index_display_list(l.start());
    EXPECT_EQ(ws_ui_rank(), 1);
    ASSERT_EQ(ws_ui_item_count(), 2u);
    EXPECT_NE(item_at(front, 0), nullptr);
    EXPECT_NE(item_at(front, 3), nullptr);
    EXPECT_EQ(item_at(back, 0), nullptr);
    EXPECT_EQ(counters().dropped_rank, 1u);
    EXPECT_EQ(counters().dropped_src[0], mem_phys_word_offset(back + 4));

    // Primitives that all come before the first empty packet index nothing.
    List early;
    early.cursor = LIST_BASE + 0x10000;
    early.packet(join({sprite16(20, 20, 0x7FC0), sprite16(60, 20, 0x7FC0)}));
    early.layer();
    early.layer();
    ws_index_display_list(early.start());
    EXPECT_EQ(ws_ui_item_count(), 0u);
    EXPECT_EQ(ws_ui_rank(), 0xFFFF);
    EXPECT_EQ(ws_index_packet_count(), 3u) << "the packets are still listed";
}

TEST_F(DisplayListIndex, BoxesTheCommandsAndRefusesWhatIsNotUi) {
    ASSERT_EQ(ws_get_view_width(), 320);
    const i32 dh = display_height();
    ASSERT_GT(dh, 60);
    struct Case {
        const char* what;
        std::vector<u32> words;
        bool indexed;
        i32 x = 0, width = 0, y = 0, height = 0;
    };
    const Case k_cases[] = {
        {"rectangle 2..318 spans the view", flat_rect(2, 10, 316, 20), false},
        {"rectangle 10..310 does not", flat_rect(10, 10, 300, 20), true, 10, 300, 10, 20},
        {"wide and tall", flat_rect(10, 10, 200, dh / 4 + 1), false},
        {"wide but a quarter tall", flat_rect(10, 10, 200, dh / 4), true, 10, 200, 10, dh / 4},
        {"zero width", flat_rect(10, 10, 0, 20), false},
        {"zero height", tex_rect(10, 10, 16, 0, 0), false},
        {"large plain width clamps", {0x60000000, xy(10, 0), 0x0010FFFF}, true, 10, 1023, 0, 16},
        {"large plain height", {0x60000000, xy(10, 0), 0x01FF0004}, true, 10, 4, 0, 511},
        {"8x8 sprite", {0x74808080, xy(5, 6), 0}, true, 5, 8, 6, 8},
        {"1x1 dot", {0x68FFFFFF, xy(-3, 7)}, true, -3, 1, 7, 1},
        {"quad", flat_quad(30, 40, 60, 50), true, 30, 30, 40, 10},
        {"triangle", flat_tri(30, 40, 60, 50, 45, 90), true, 30, 30, 40, 50},
        {"shaded triangle", shaded_tri(30, 40, 60, 50, 45, 90), true, 30, 30, 40, 50},
        {"line", {0x40FFFFFF, xy(0, 0), xy(10, 10)}, false},
        {"fill", {0x02000000, 0, 0x00100010}, false},
    };
    for (const Case& c : k_cases) {
        List l;
        l.layer();
        // A rectangle around the triangles' boxes keeps them (as enclosed parts).
        const u32 p = l.packet(join({c.words, flat_rect(20, 30, 60, 70)}));
        ws_index_display_list(l.start());
        const WsUiItem* it = item_at(p, 0);
        ASSERT_EQ(it != nullptr, c.indexed) << c.what;
        if (!it) continue;
        EXPECT_EQ(it->x, c.x) << c.what;
        EXPECT_EQ(it->width, c.width) << c.what;
        EXPECT_EQ(it->y, c.y) << c.what;
        EXPECT_EQ(it->height, c.height) << c.what;
        EXPECT_EQ(it->word_count, (u32)c.words.size()) << c.what;
        EXPECT_EQ(it->hash, ws_packet_hash(c.words.data(), (u32)c.words.size())) << c.what;
        EXPECT_EQ(it->command, c.words[0] >> 24) << c.what;
        EXPECT_NE(it->key, 0u) << c.what;
    }
}

TEST_F(DisplayListIndex, CountsRefusalsAndMarksQuadShapes) {
    List l;
    l.layer();
    const u32 p = l.packet(join({flat_rect(2, 10, 316, 20), flat_rect(10, 10, 0, 20), {0xE1000000},
                                 flat_quad(30, 40, 60, 50), {0x28202020, xy(30, 40), xy(60, 42), xy(30, 50), xy(60, 50)},
                                 flat_tri(30, 40, 60, 50, 45, 48)}));
    ws_index_display_list(l.start());
    const WsIndexCounters c = counters();
    EXPECT_EQ(c.too_big, 1u);
    EXPECT_EQ(c.degenerate, 1u);
    EXPECT_EQ(c.refused_opcode, 1u);
    EXPECT_EQ(c.not_axis, 1u);
    const WsUiItem* quad = item_at(p, 7);
    const WsUiItem* skew = item_at(p, 12);
    ASSERT_TRUE(quad && skew);
    EXPECT_EQ(quad->non_axis, 0);
    EXPECT_EQ(skew->non_axis, 1);
}

TEST_F(DisplayListIndex, SpritesShareAKeyWithinOneBandOfTheSameClut) {
    struct Case {
        const char* what;
        i32 y1;
        u32 clut1;
        bool same;
    };
    const Case k_cases[] = {
        {"same band, same CLUT", 52, 0x7FC0, true},
        {"30 pixels apart", 30 + 48, 0x7FC0, false},
        {"same band, other CLUT", 52, 0x7F80, false},
    };
    for (const Case& c : k_cases) {
        List l;
        l.layer();
        const u32 p = l.packet(join({sprite16(20, 48, 0x7FC0), sprite16(200, c.y1, c.clut1)}));
        ws_index_display_list(l.start());
        const WsUiItem* a = item_at(p, 0);
        const WsUiItem* b = item_at(p, 3);
        ASSERT_TRUE(a && b) << c.what;
        EXPECT_EQ(a->key == b->key, c.same) << c.what;
    }
}

TEST_F(DisplayListIndex, KeepsBackingPanelsAndEnclosedPartsWithTheirLayer) {
    List l;
    l.layer();
    // Rank 0: a panel behind the text, a shadow strip just below it, a
    // large textured backdrop (no panel kind) and a far-away sprite.
    const u32 back = l.packet(join({flat_rect(16, 16, 70, 30), tex_rect(20, 47, 60, 4, 0x7FC0),
                                    tex_rect(0, 0, 200, 50, 0x7F00), sprite16(250, 200, 0x7FC0)}));
    l.layer();
    // Rank 1: the text, a triangle inside it and one outside.
    const u32 front = l.packet(join({sprite16(20, 20, 0x7FC0), sprite16(36, 20, 0x7FC0), flat_tri(22, 22, 30, 22, 26, 30),
                                     flat_tri(100, 100, 120, 100, 110, 120)}));
    ws_index_display_list(l.start());
    EXPECT_EQ(ws_ui_rank(), 1);
    EXPECT_NE(item_at(back, 0), nullptr) << "the panel enclosing the text";
    EXPECT_NE(item_at(back, 3), nullptr) << "the strip 1 pixel below the text";
    EXPECT_EQ(item_at(back, 7), nullptr) << "large, and no panel kind";
    EXPECT_EQ(item_at(back, 11), nullptr) << "far from the text";
    EXPECT_NE(item_at(front, 0), nullptr);
    EXPECT_NE(item_at(front, 3), nullptr);
    EXPECT_NE(item_at(front, 6), nullptr) << "the enclosed triangle";
    EXPECT_EQ(item_at(front, 10), nullptr) << "the triangle outside";
    const WsIndexCounters c = counters();
    EXPECT_EQ(c.backing_panels, 2u);
    EXPECT_EQ(c.enclosed_parts, 1u);
    EXPECT_EQ(c.dropped_rank, 3u);
    // One group: the pieces overlap or lie next to each other.
    const WsUiItem* items = ws_ui_items();
    for (u32 i = 1; i < ws_ui_item_count(); ++i) EXPECT_EQ(items[i].group, items[0].group) << i;
}

TEST_F(DisplayListIndex, AnchorsByThirdsAndHalvesAndCentresADenseLayer) {
    List l;
    l.layer();
    const u32 p = l.packet(join({sprite16(10, 10, 0x7FC0), sprite16(150, 200, 0x7F80), sprite16(290, 10, 0x7F40)}));
    ws_index_display_list(l.start());
    ASSERT_EQ(ws_ui_item_count(), 3u);
    EXPECT_FALSE(ws_ui_index_dense());
    struct Want {
        u32 word;
        i32 anchor_x, anchor_y;
    };
    const Want k_want[] = {{0, 0, 10}, {3, 160, 216}, {6, 320, 10}};
    for (const Want& w : k_want) {
        const WsUiItem* it = item_at(p, w.word);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->anchor_x, w.anchor_x) << w.word;
        EXPECT_EQ(it->anchor_y, w.anchor_y) << w.word;
    }

    // 32 kept items, apart from each other: all anchored at the view centre.
    List dense;
    dense.cursor = LIST_BASE + 0x10000;
    dense.layer();
    std::vector<u32> words;
    for (i32 i = 0; i < 32; ++i) {
        const auto s = sprite16(8 + (i % 8) * 40, 8 + (i / 8) * 50, 0x4000 + (u32)i * 0x40);
        words.insert(words.end(), s.begin(), s.end());
    }
    dense.packet(words);
    ws_index_display_list(dense.start());
    ASSERT_EQ(ws_ui_item_count(), 32u);
    EXPECT_TRUE(ws_ui_index_dense());
    for (u32 i = 0; i < 32; ++i) {
        EXPECT_EQ(ws_ui_items()[i].anchor_x, 160) << i;
        EXPECT_EQ(ws_ui_items()[i].group, (i32)i) << i;
    }
    ws_set_gte_game_mode(true);   // the GTE decides game mode: no centring
    ws_index_display_list(dense.start());
    EXPECT_FALSE(ws_ui_index_dense());
}

TEST_F(DisplayListIndex, CapsPacketsAndItems) {
    // 8,192 packets are indexed, the 8,193rd drops the whole list.
    for (u32 packets : {8192u, 8193u}) {
        List l;
        l.layer();
        l.packet(sprite16(20, 20, 0x7FC0));
        while (l.packets.size() < packets) l.layer();
        ws_index_display_list(l.start());
        const bool fits = packets <= WS_PACKET_CAP;
        EXPECT_EQ(ws_ui_item_count(), fits ? 1u : 0u) << packets;
        EXPECT_EQ(ws_index_packet_count(), fits ? packets : 0u) << packets;
        EXPECT_EQ(counters().over_cap, fits ? 0u : 1u) << packets;
    }

    // A list that loops back on itself.
    List loop;
    loop.layer();
    const u32 p = loop.packet(sprite16(20, 20, 0x7FC0));
    mem_write32(p, (mem_read32(p) & 0xFF000000) | (loop.start() & 0xFFFFFF));
    ws_index_display_list(loop.start());
    EXPECT_EQ(ws_ui_item_count(), 0u);
    EXPECT_EQ(ws_index_packet_count(), 0u);
    // Its one sprite, walked 4,096 times, filled the items and overflowed
    // 2,048 times before the packet cap dropped the list.
    EXPECT_EQ(counters().over_cap, 2048u + 1u);

    // The 2,049th command is counted, not indexed.
    List many;
    many.layer();
    u32 made = 0;
    while (made < WS_UI_ITEM_CAP + 1) {
        std::vector<u32> words;
        for (u32 i = 0; i < 80 && made < WS_UI_ITEM_CAP + 1; ++i, ++made) {
            const auto s = sprite16((i32)(made % 16) * 18, (i32)(made / 16 % 12) * 18, 0x7FC0);
            words.insert(words.end(), s.begin(), s.end());
        }
        many.packet(words);
    }
    ws_index_display_list(many.start());
    EXPECT_EQ(ws_ui_item_count(), WS_UI_ITEM_CAP);
    EXPECT_EQ(counters().over_cap, 1u);
}

TEST_F(DisplayListIndex, WalkCheckKeepsAnUnchangedListAndDropsAChangedOne) {
    struct Case {
        const char* what;
        void (*change)(u32 packet);
        u32 WsIndexCounters::*reason;
    };
    const Case k_cases[] = {
        {"unchanged", [](u32) {}, nullptr},
        {"header link", [](u32 p) { mem_write32(p, mem_read32(p) ^ 0x4); }, &WsIndexCounters::header_differs},
        {"content", [](u32 p) { mem_write32(p + 8, xy(21, 20)); }, &WsIndexCounters::content_differs},
    };
    for (const Case& c : k_cases) {
        List l;
        l.layer();
        const u32 p = l.packet(sprite16(20, 20, 0x7FC0));
        l.layer();
        ws_index_display_list(l.start());
        ASSERT_EQ(ws_ui_item_count(), 1u);
        const u32 before = counters().invalidations;
        c.change(p);
        // The DMA's walk: header, then packet, for every node.
        for (u32 node : l.packets) {
            const u32 h = mem_read32(node);
            ws_check_list_header(mem_dma_word_offset(node), h);
            ws_check_list_packet(mem_dma_word_offset(node), h >> 24);
        }
        const WsIndexCounters after = counters();
        if (!c.reason) {
            EXPECT_EQ(ws_ui_item_count(), 1u) << c.what;
            EXPECT_EQ(after.invalidations, before) << c.what;
            continue;
        }
        EXPECT_EQ(ws_ui_item_count(), 0u) << c.what;
        EXPECT_EQ(ws_index_packet_count(), 0u) << c.what;
        EXPECT_EQ(after.invalidations, before + 1) << c.what;
        EXPECT_EQ(after.*c.reason, 1u) << c.what;
        EXPECT_EQ(after.last_key, mem_phys_word_offset(p)) << c.what;
        ws_index_reset();
    }

    // A word count other than the listed one, and a packet never listed.
    List l;
    l.layer();
    const u32 p = l.packet(sprite16(20, 20, 0x7FC0));
    ws_index_display_list(l.start());
    ws_check_list_packet(mem_dma_word_offset(p), 4);
    EXPECT_EQ(ws_ui_item_count(), 0u);
    EXPECT_EQ(counters().count_differs, 1u);
    ws_index_display_list(l.start());
    ws_check_list_header(mem_dma_word_offset(p + 0x1000), mem_read32(p));
    EXPECT_EQ(ws_ui_item_count(), 0u);
    EXPECT_EQ(counters().not_listed, 1u);
    // The switch clears every counter.
    ws_set_auto_ui_squash(true);
    EXPECT_EQ(counters().invalidations, 0u);
}

// In the split view a small group across the middle of the picture is
// drawn in both halves, centred on the middle; only when every member was
// drawn with a draw area as wide as the display.
TEST_F(DisplayListIndex, SplitViewDrawsMiddleGroupsTwice) {
    ws_set_split_view(true, 0);
    gpu_note_split_half_drawn(0);
    gpu_note_split_half_drawn(1);
    gpu_age_split_view();
    ASSERT_TRUE(ws_is_split_state_active());
    List l;
    l.layer();
    const u32 p = l.packet(join({sprite16(150, 100, 0x7FC0), sprite16(10, 10, 0x7F80), {0xE4000000 | (239u << 10) | 200u},
                                 sprite16(152, 200, 0x7F40)}));
    ws_index_display_list(l.start());
    const WsUiItem* middle = item_at(p, 0);
    const WsUiItem* left = item_at(p, 3);
    const WsUiItem* narrow = item_at(p, 7);
    ASSERT_TRUE(middle && left && narrow);
    EXPECT_EQ(middle->dual_draw, 1);
    EXPECT_EQ(middle->anchor_x, 160);
    EXPECT_EQ(left->dual_draw, 0);
    EXPECT_EQ(left->anchor_x, 0);
    EXPECT_EQ(narrow->full_draw_area, 0);
    EXPECT_EQ(narrow->dual_draw, 0) << "drawn inside a narrower draw area";

    ws_set_split_view(false, 0);
    ws_index_display_list(l.start());
    EXPECT_EQ(item_at(p, 0)->dual_draw, 0);

    WsStatus st;
    ws_get_status(&st);
    EXPECT_EQ(st.index_items, 3u);
    EXPECT_EQ(st.index_packets, 2u);
    EXPECT_EQ(st.index_generation, ws_ui_index_generation());
}

// Channel 2 in linked-list mode: the start builds the index; while the walk
// is paced by the device steps, a packet the program changes in between
// drops it when the walk reaches it.
TEST_F(DisplayListIndex, ChannelTwoBuildsAtEachStartAndItsWalkDropsAChangedList) {
    machine_install();
    dma_reset();
    List l;
    l.layer();
    const u32 p = l.packet(sprite16(20, 20, 0x7FC0));
    l.layer();
    auto start_dma = [&] {
        dma_register_write_word(0x1F8010F0, 0x00000800);        // DPCR: channel 2 on
        dma_register_write_word(0x1F8010A0, l.start());          // MADR2
        dma_register_write_word(0x1F8010A8, 0x01000401);         // CHCR2: from RAM, linked list, start
    };
    const i32 saved = events_running;
    events_running = 1;   // started from inside a device step: the walk is paced
    start_dma();
    EXPECT_EQ(ws_ui_item_count(), 1u) << "built at the start";
    const u64 words = gpu_get_gp0_write_count();
    dma_advance(1000);
    EXPECT_EQ(ws_ui_item_count(), 1u) << "an unchanged list keeps its index";
    EXPECT_EQ(gpu_get_gp0_write_count(), words + 3) << "the sprite went to the GPU";

    start_dma();
    ASSERT_EQ(ws_ui_item_count(), 1u);
    const u32 before = counters().invalidations;
    mem_write32(p + 8, xy(60, 20));   // the program moves the sprite
    dma_advance(1000);
    EXPECT_EQ(ws_ui_item_count(), 0u);
    EXPECT_EQ(counters().invalidations, before + 1);
    EXPECT_EQ(counters().content_differs, 1u);
    events_running = saved;
}
