// Sprite tags (set through the service as a native module calls it, read
// back as tagged commands and squash anchors), the primitive
// classification, and the UI rectangle grouping.
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/dl_index/ws_ui_index.h"
#include "tests/gpu/gpu_test_util.h"

namespace {

u32 g_now = 100;
const WsFrameSources k_fake_sources = {
    [] { return g_now; },
    [](GpuFrameEvidence* out) { *out = GpuFrameEvidence{WS_FRAME_NEVER, false, WS_FRAME_NEVER, 0}; },
    [](u32) { return false; },
};

constexpr u32 ANCHOR_WORD = 0x80003000;
constexpr u32 PACKET = 0x80120000;   // a packet header; its command follows

// What a native module does at a tagged sprite function: a0 holds the packet.
void tag(u32 packet) {
    CpuContext ctx{};
    ctx.gpr[GPR_A0] = packet;
    ctx.read32 = mem_read32;
    ws_sprite_tag_service(&ctx);
}

// Sends a 16x16 sprite to GP0 as DMA would, from the packet at `packet`.
void draw_from(u32 packet) {
    const u32 words[3] = {0x7C808080, 0x00100010, 0};
    for (u32 i = 0; i < 3; ++i) {
        gpu_set_gp0_source_addr(packet + 4 + 4 * i);
        gpu_write_gp0(words[i]);
    }
}

class SpriteTags : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        g_now = 100;
        ws_set_frame_sources(&k_fake_sources);
        ws_reset_frame_history();
        ws_configure(16, 9, ANCHOR_WORD, false, 1);
        mem_write32(ANCHOR_WORD, 0xABCDFFF0);   // anchor -16
    }
    void TearDown() override {
        ws_configure(4, 3, 0, false, 0);
        ws_set_nw_phase_backdrop(false);
        ws_set_nw_textured_edges(false, 0);
        ws_set_frame_sources(nullptr);
        GpuTest::TearDown();
    }
};

}  // namespace

TEST_F(SpriteTags, ATagHoldsInItsFrameAndTheTwoAfter) {
    const u32 packet = PACKET + 0x100;
    tag(packet);
    EXPECT_EQ(g_ws.h.last_sprite_tag_frame, 100u);
    const u32 key = mem_phys_word_offset(packet);
    for (u32 age = 0; age <= 3; ++age) {
        g_now = 100 + age;
        draw_from(packet);
        EXPECT_EQ(ws_is_tagged_command(), age <= 2) << "frame f+" << age;
        i32 anchor = 0;
        EXPECT_EQ(ws_sprite_anchor_find(key, g_now, &anchor), age <= 2) << "frame f+" << age;
        if (age <= 2) {
            EXPECT_EQ(anchor, -16);
        }
    }
    g_now = 101;
    draw_from(packet + 0x40);
    EXPECT_FALSE(ws_is_tagged_command()) << "another packet";
    gpu_set_gp0_source_addr(GP0_SOURCE_UNKNOWN);
    gpu_write_gp0(0x68FFFFFF);
    gpu_write_gp0(0);
    EXPECT_FALSE(ws_is_tagged_command()) << "a command the CPU wrote";
    // The command's own address as the key (a tag given the command itself).
    tag(packet + 0x84);
    draw_from(packet + 0x80);
    EXPECT_TRUE(ws_is_tagged_command());
}

TEST_F(SpriteTags, NothingIsTaggedWithoutAModeOrAnchorWord) {
    const u32 packet = PACKET + 0x200;
    ws_configure(16, 9, 0, false, 1);   // no anchor word
    tag(packet);
    ws_configure(16, 9, ANCHOR_WORD, false, 0);   // mode 0
    tag(packet);
    ws_configure(16, 9, ANCHOR_WORD, false, 1);
    EXPECT_FALSE(ws_sprite_anchor_find(mem_phys_word_offset(packet), g_now, nullptr));
    EXPECT_EQ(g_ws.h.last_sprite_tag_frame, WS_FRAME_NEVER);
    tag(0);   // a null packet address has no key
    EXPECT_EQ(g_ws.h.last_sprite_tag_frame, WS_FRAME_NEVER);
}

TEST_F(SpriteTags, AFullProbeRunReusesAnOldSlot) {
    // Ten packets whose keys share their first slot (keys 16 KiB apart).
    u32 packets[10];
    for (u32 i = 0; i < 10; ++i) packets[i] = PACKET + 0x300 + i * 0x4000;
    // Whether packet i's tag, as set at frame `at`, is in the table.
    auto present = [&](u32 i, u32 at) {
        return ws_sprite_anchor_find(mem_phys_word_offset(packets[i]), at, nullptr);
    };
    g_now = 200;
    for (u32 i = 0; i < 8; ++i) tag(packets[i]);   // fills the eight probes
    for (u32 i = 0; i < 8; ++i) ASSERT_TRUE(present(i, 200)) << i;
    g_now = 202;   // none 3 frames old: the first probe is taken
    tag(packets[8]);
    EXPECT_TRUE(present(8, 202));
    EXPECT_FALSE(present(0, 200));
    for (u32 i = 1; i < 8; ++i) EXPECT_TRUE(present(i, 200)) << i;
    g_now = 203;   // probes 1..7 are 3 frames old now: the highest is taken
    tag(packets[9]);
    EXPECT_TRUE(present(9, 203));
    EXPECT_FALSE(present(7, 200));
    for (u32 i = 1; i < 7; ++i) EXPECT_TRUE(present(i, 200)) << i;
    EXPECT_TRUE(present(8, 202));
    // A key already in the table keeps its slot.
    tag(packets[3]);
    EXPECT_TRUE(present(3, 203));
    EXPECT_TRUE(present(8, 202) && present(9, 203));
    for (u32 i : {1u, 2u, 4u, 5u, 6u}) EXPECT_TRUE(present(i, 200)) << i;
}

TEST_F(SpriteTags, ClassifiesByPhaseEdgesAndTags) {
    ws_set_frame_sources(nullptr);   // the GP0 processor's own shaded-polygon note
    ws_configure(16, 9, ANCHOR_WORD, false, 2);
    gp0({0xE3000000, 0xE4000000 | (239u << 10) | 319u});
    const u32 packet = PACKET + 0x500;
    const u32 now = gpu_get_frame_counter();
    CpuContext ctx{};
    ctx.gpr[GPR_A0] = packet;
    ctx.read32 = mem_read32;
    ws_sprite_tag_service(&ctx);
    ASSERT_TRUE(ws_sprite_anchor_find(mem_phys_word_offset(packet), now, nullptr));

    draw_from(packet + 0x40);
    EXPECT_EQ(ws_classify_primitive(), 0) << "untagged, no phase";
    draw_from(packet);
    EXPECT_EQ(ws_classify_primitive(), 1) << "tagged";
    ws_set_nw_phase_backdrop(true);
    draw_from(packet + 0x40);
    EXPECT_EQ(ws_classify_primitive(), 1) << "before the first shaded polygon";
    gp0({0x30FF0000, 0x00100010, 0x0000FF00, 0x00100040, 0x000000FF, 0x00400010});
    EXPECT_EQ(ws_classify_primitive(), 0) << "the shaded polygon itself";
    draw_from(packet);
    EXPECT_EQ(ws_classify_primitive(), 0) << "after it, even tagged";
    ws_set_nw_textured_edges(true, 100);
    gp0({0x24808080, 0x00100010, 0, 0x00100040, 0, 0x00400010, 0});
    EXPECT_EQ(ws_classify_primitive(), 2) << "a textured polygon";
    draw_from(packet + 0x40);
    EXPECT_EQ(ws_classify_primitive(), 0) << "a textured rectangle is no edge";
    EXPECT_EQ(ws_take_hud_counts(), 0);
    EXPECT_FALSE(ws_is_world_tagging_active());
}

namespace {

WsUiRect rect(u32 key, i32 x, i32 w, i32 y, i32 h) { return {key, x, w, y, h, 0, -1}; }

}  // namespace

TEST(UiGroups, NeighboursKeysAndOverlapsJoin) {
    struct Case {
        const char* what;
        std::vector<WsUiRect> in;
        std::vector<i32> groups;
    };
    const Case k_cases[] = {
        {"neighbours 20 apart, 3 apart vertically", {rect(1, 10, 10, 10, 10), rect(2, 40, 10, 23, 10)}, {0, 0}},
        {"neighbours 25 apart", {rect(1, 10, 10, 10, 10), rect(2, 45, 10, 10, 10)}, {0, 1}},
        {"neighbours 5 apart vertically", {rect(1, 10, 10, 10, 10), rect(2, 40, 10, 25, 10)}, {0, 1}},
        {"not neighbours, other keys", {rect(1, 10, 10, 10, 10), rect(3, 200, 10, 100, 10), rect(2, 40, 10, 23, 10)},
         {0, 1, 2}},
        {"not neighbours, equal keys", {rect(1, 10, 10, 10, 10), rect(3, 200, 10, 100, 10), rect(1, 40, 10, 80, 10)},
         {0, 1, 0}},
        {"not neighbours, overlapping x", {rect(1, 10, 10, 10, 10), rect(3, 200, 10, 100, 10), rect(2, 15, 10, 24, 10)},
         {0, 1, 0}},
        {"overlapping x, 5 apart vertically", {rect(1, 10, 10, 10, 10), rect(3, 200, 10, 100, 10), rect(2, 15, 10, 25, 10)},
         {0, 1, 2}},
        // 0 and 2 join by key, then 1 and 2 as neighbours: the root of 2's
        // group (0) goes under 1's.
        {"chains through a later record", {rect(1, 10, 10, 10, 10), rect(2, 50, 10, 10, 10), rect(1, 30, 10, 10, 10)},
         {1, 1, 1}},
    };
    for (const Case& c : k_cases) {
        std::vector<WsUiRect> r = c.in;
        EXPECT_EQ(ws_group_ui_rects(r.data(), (i32)r.size(), 320, false, false), 0) << c.what;
        for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].group, c.groups[i]) << c.what << " record " << i;
    }
}

TEST(UiGroups, AnchorsByThirdsInPlaceOrAllCentred) {
    std::vector<WsUiRect> r = {
        rect(1, 10, 30, 10, 10),    // left third
        rect(2, 90, 16, 100, 10),   // centre 98: t = 588 < 640, still left
        rect(3, 140, 40, 50, 10),   // middle
        rect(4, 200, 14, 150, 10),  // centre 207: t = 1242 <= 1280, middle
        rect(5, 280, 30, 200, 10),  // right third
    };
    std::vector<WsUiRect> thirds = r, in_place = r, centred = r;
    ASSERT_EQ(ws_group_ui_rects(thirds.data(), 5, 320, false, false), 0);
    const i32 k_thirds[] = {0, 0, 160, 160, 320};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(thirds[i].anchor_x, k_thirds[i]) << i;

    ASSERT_EQ(ws_group_ui_rects(in_place.data(), 5, 320, false, true), 0);
    const i32 k_centres[] = {25, 98, 160, 207, 295};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(in_place[i].anchor_x, k_centres[i]) << i;

    ASSERT_EQ(ws_group_ui_rects(centred.data(), 5, 320, true, false), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(centred[i].anchor_x, 160) << i;
        EXPECT_EQ(centred[i].group, i) << i;
    }

    // A group is anchored by its whole extent: 100..170 centres at 135.
    std::vector<WsUiRect> g = {rect(7, 100, 20, 10, 10), rect(7, 120, 20, 10, 10), rect(8, 150, 20, 12, 10)};
    ASSERT_EQ(ws_group_ui_rects(g.data(), 3, 320, false, true), 0);
    for (const WsUiRect& x : g) {
        EXPECT_EQ(x.group, 0);
        EXPECT_EQ(x.anchor_x, 135);
    }

    EXPECT_EQ(ws_group_ui_rects(nullptr, 3, 320, false, false), 1);
    EXPECT_EQ(ws_group_ui_rects(r.data(), 0, 320, false, false), 1);
    EXPECT_EQ(ws_group_ui_rects(r.data(), 5, 0, false, false), 1);
}
