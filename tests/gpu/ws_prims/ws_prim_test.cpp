// The widescreen steps of primitive set-up: the squash about UI-group,
// tag and thirds anchors (mode 1), the native-wide moves (mode 2), the 2D
// coverage grid with its backdrop-gap verdict, and split-half detection.
// The display-list index and the sprite tags are replaced by fakes, so
// each case says exactly which item or tag the command finds.
#include <cmath>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "gpu/setup/setup.h"
#include "gpu/ws_prims/ws_cover.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/dl_index/ws_ui_index.h"
#include "tests/gpu/gpu_test_util.h"

namespace {

u32 g_now = 100;
u32 g_offscreen = WS_FRAME_NEVER;   // last frame with off-screen polygons (3D evidence)
const WsFrameSources k_frames = {
    [] { return g_now; },
    [](GpuFrameEvidence* out) { *out = GpuFrameEvidence{WS_FRAME_NEVER, false, g_offscreen, 0}; },
    [](u32) { return false; },
};

// The fake index: at most one item, found by its source word.
WsUiItem g_item;
// Also serves as the item count of the fake index, 0 or 1.
bool g_have_item;
int g_drops;
// The fake tags: one anchor entry and the tagged switch.
u32 g_anchor_key, g_anchor_frame;
// Handed out only while the key matches and the entry is at most 2 frames old.
i32 g_anchor_x;
bool g_tagged;
i32 g_class;
// The finder returns a pointer to the one global item, so the next index_command() overwrites what
// it points to. Dropping the index clears the item and counts the call, which lets a test tell a
// stale item from one that was never found.
const WsPrimSources k_fakes = {
    [] { return g_have_item ? 1u : 0u; },
    [](u32 src) -> const WsUiItem* { return g_have_item && src == g_item.src ? &g_item : nullptr; },
    [] { ++g_drops, g_have_item = false; },
    [](u32 key, u32 now, i32* anchor) {
        // Key 0 never matches, so the zeroed state after SetUp holds no tag. The age is an
        // unsigned difference: an entry from a later frame wraps to a huge number and is refused
        // as too old. On failure the anchor is left untouched.
        if (key == 0 || key != g_anchor_key || now - g_anchor_frame > 2) return false;
        *anchor = g_anchor_x;
        return true;
    },
    [] { return g_tagged; },
    [] { return g_class; },
};

// Word i of a command lies at PACKET + 4 * i, and the word just before it is the packet header
// that sprite tags are keyed by.
constexpr u32 PACKET = 0x80020000;   // guest address of the commands sent "by DMA"

// Sends a command as DMA would, each word with its guest address.
void send(const std::vector<u32>& words, u32 addr = PACKET) {
    // The address has to be set before each word is written, since the GPU takes it as the source
    // of the next one. Afterwards 0xFFFFFFFF means no source, so that a later gp0() counts as
    // written by the CPU and matches no item.
    for (size_t i = 0; i < words.size(); ++i) {
        gpu_set_gp0_source_addr(addr + 4 * (u32)i);
        gpu_write_gp0(words[i]);
    }
    gpu_set_gp0_source_addr(0xFFFFFFFF);
}

// Makes `words` (sent at `addr`) the indexed item of a group anchored at (ax, ay).
void index_command(const std::vector<u32>& words, i32 ax, i32 ay, u32 addr = PACKET) {
    // The item is cleared first so that no field of the previous command survives. Source offset,
    // word count and hash must all describe the words that are sent: the source finds the item,
    // and the hash shows whether the list has changed since it was indexed.
    g_item = WsUiItem{};
    g_item.src = mem_phys_word_offset(addr);
    g_item.word_count = (u32)words.size();
    g_item.hash = ws_packet_hash(words.data(), (u32)words.size());
    g_item.anchor_x = ax;
    g_item.anchor_y = ay;
    g_have_item = true;
}

// Coordinates are 11-bit signed fields, y in the upper half-word. The masks keep a negative x from
// spilling into y: vtx(-4, 0) is 0x000007FC.
u32 vtx(i32 x, i32 y) { return ((u32)y & 0x7FF) << 16 | ((u32)x & 0x7FF); }

// Returns the latest drawing call only. A quad drawn as two triangles therefore shows its second
// one, and a step expected to draw nothing needs the log cleared first, or the call before it is
// returned.
std::string last_draw() {
    const std::vector<std::string> d = calls_matching({"draw_", "fill_wide_rows"});
    return d.empty() ? "" : d.back();
}

class WsPrim : public GpuTest {
  protected:
    // This starts the GPU with the recording backend in place of the base class's SetUp, so a test
    // sees the primitives as they leave set-up. Both sets of fakes are installed before the
    // history, the movie verdict and the coverage grid are reset. The mode is left to each test.
    void SetUp() override {
        gpu_start(&k_recording_plain);
        g_now = 100, g_offscreen = WS_FRAME_NEVER;
        ws_set_frame_sources(&k_frames);
        ws_set_prim_sources(&k_fakes);
        g_have_item = g_tagged = false;
        g_drops = 0;
        g_anchor_key = g_anchor_frame = 0;
        g_class = 0;
        ws_reset_frame_history();
        ws_reset_movie_verdict();
        ws_cover_reset();
        gpu_write_gp1(0x08000001);   // 320 x 240
        gpu_write_gp1(0x05000000);
        gpu_write_gp1(0x03000000);
        // The draw area is the whole of VRAM with offset 0, so nothing is clipped and recorded
        // coordinates differ from those sent only by the widescreen steps.
        gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000});
        ws_set_full_2d(true);        // every frame is a game frame
        ws_set_auto_ui_squash(true);
        // Comes last, so that calls caused by the set-up commands are not taken for a test's own.
        call_log().clear();
    }
    void TearDown() override {
        ws_set_auto_ui_squash(false);
        ws_set_auto_ui_proportional(false);
        ws_set_full_2d(false);
        ws_set_nw_hud_corners(false);
        ws_set_nw_backdrop(false);
        ws_set_nw_left_hud_packet_range(0, 0);
        ws_set_split_view(false, 0);
        ws_configure(4, 3, 0, false, 0);
        // Pass -1 means no dual drawing. Left at 0 or 1, it would shift the primitives of the next
        // test by a quarter view.
        gp0_set_dual_draw_pass(-1);
        ws_set_prim_sources(nullptr);
        ws_set_frame_sources(nullptr);
        GpuTest::TearDown();
    }
};

}  // namespace

TEST(WsSquashArithmetic, HalvesRoundAwayFromZeroAndWidthsStayPositive) {
    struct Case {
        i32 x, anchor, num, den, want;
    };
    // The factor is the inverse of the ratio in the settings: 3/4 for 16:9. 100 about 160 is 160 -
    // 60 * 3/4 = 115. Rounding is symmetric, 1.5 to 2 and -1.5 to -2, so shapes mirrored about the
    // anchor stay mirrored.
    const Case cases[] = {
        {2, 0, 3, 4, 2},   {-2, 0, 3, 4, -2}, {1, 0, 3, 4, 1},      {-1, 0, 3, 4, -1},
        {4, 0, 3, 4, 3},   {-4, 0, 3, 4, -3}, {100, 160, 3, 4, 115}, {220, 160, 3, 4, 205},
        {10, 10, 3, 4, 10}, {7, 0, 4, 7, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ws_squash_about(c.x, c.anchor, c.num, c.den), c.want) << c.x << " about " << c.anchor;
    // The width of 1 gives 0.75 and rounds up to 1, but 0 gives 1 only through the lower limit,
    // which keeps a narrow item from vanishing.
    EXPECT_EQ(ws_squash_width(1, 3, 4), 1);
    EXPECT_EQ(ws_squash_width(2, 3, 4), 2);
    EXPECT_EQ(ws_squash_width(16, 3, 4), 12);
    EXPECT_EQ(ws_squash_width(0, 3, 4), 1);
}

// Vertices move towards the anchor and y stays: about 160, x 100 becomes 115 and 140 becomes 145.
// The rectangle's 40 columns become 30, so it covers the same columns as the triangle and the two
// stay aligned when they belong to one group.
TEST_F(WsPrim, UiGroupsSquashPolygonsQuadsAndRectsAboutTheirAnchor) {
    ws_configure(16, 9, 0, false, 1);
    const std::vector<u32> tri = {0x20FF0000, vtx(100, 50), vtx(140, 50), vtx(100, 90)};
    index_command(tri, 160, 0);
    send(tri);
    EXPECT_EQ(last_draw(), "draw_flat_triangle 115 50 145 50 115 90 0x7C00");

    const std::vector<u32> rect = {0x60FF0000, vtx(100, 50), 20u << 16 | 40};
    index_command(rect, 160, 0);
    send(rect);
    EXPECT_EQ(last_draw(), "draw_flat_rect 115 50 30 20 0x7C00");

    const std::vector<u32> quad = {0x28FF0000, vtx(100, 50), vtx(140, 50), vtx(100, 90), vtx(140, 90)};
    // With anchor 0 the edges 100 and 140 become 75 and 105. The quad is drawn as two triangles
    // and the second one is checked. The slanted quad below has one vertex at y 52, which must
    // come through unchanged.
    index_command(quad, 0, 0);   // anchored at the left edge
    send(quad);
    EXPECT_EQ(last_draw(), "draw_flat_triangle 75 90 105 50 105 90 0x7C00");

    const std::vector<u32> slanted = {0x28FF0000, vtx(100, 50), vtx(140, 52), vtx(100, 90), vtx(140, 90)};
    index_command(slanted, 0, 0);
    send(slanted);
    EXPECT_EQ(last_draw(), "draw_flat_triangle 75 90 105 52 105 90 0x7C00");
}

TEST_F(WsPrim, CommandsThatKeepTheirPlace) {
    ws_configure(16, 9, 0, false, 1);
    struct Case {
        const char* what;
        std::vector<u32> words;
        std::string want;
    };
    // These have a matching item and would be squashed about 160 if size did not exempt them. 161
    // x 61 is just above half the view's width and a quarter of its height. The quad reaches past
    // all four edges and is drawn as one rectangle, 330 + 4 = 334 columns wide.
    const Case cases[] = {
        {"a rectangle covering the view", {0x60FF0000, vtx(0, 0), 240u << 16 | 320},
         "draw_flat_rect 0 0 320 240 0x7C00"},
        {"a large rectangle", {0x60FF0000, vtx(10, 10), 61u << 16 | 161},
         "draw_flat_rect 10 10 161 61 0x7C00"},
        {"a quad covering the view", {0x28FF0000, vtx(-4, 0), vtx(330, 0), vtx(-4, 250), vtx(330, 250)},
         "draw_flat_rect -4 0 334 250 0x7C00"},
    };
    for (const Case& c : cases) {
        index_command(c.words, 160, 0);
        send(c.words);
        EXPECT_EQ(last_draw(), c.want) << c.what;
    }
    // Exempt commands still match their item, so the index must survive them; only a stale item
    // may drop it.
    EXPECT_EQ(g_drops, 0);

    const std::vector<u32> rect = {0x60FF0000, vtx(100, 50), 20u << 16 | 40};
    // The same rectangle squashed would read 115 50 30 20, as in the test above, so each of the
    // following steps shows one condition that prevents the squash.
    const std::string unchanged = "draw_flat_rect 100 50 40 20 0x7C00";
    index_command(rect, 160, 0);
    g_tagged = true;
    send(rect);
    EXPECT_EQ(last_draw(), unchanged) << "tagged as a sprite";
    g_tagged = false;
    send(rect, PACKET + 0x100);
    EXPECT_EQ(last_draw(), unchanged) << "no item at this address";
    gp0({0x60FF0000, vtx(100, 50), 20u << 16 | 40});
    EXPECT_EQ(last_draw(), unchanged) << "written by the CPU: no source address";

    ws_set_auto_ui_squash(false);
    index_command(rect, 160, 0);
    send(rect);
    EXPECT_EQ(last_draw(), unchanged) << "auto UI squash off";
    ws_set_auto_ui_squash(true);

    ws_set_full_2d(false);   // not a game frame: native 4:3
    index_command(rect, 160, 0);
    send(rect);
    EXPECT_EQ(last_draw(), unchanged) << "native 4:3 frame";
    ws_set_full_2d(true);

    // The list changed since it was indexed: the item is stale and the
    // whole index is dropped.
    index_command({0x60FF0000, vtx(101, 50), 20u << 16 | 40}, 160, 0);
    // The item was indexed with x 101 and the command arrives with x 100 at the same address, so
    // the lookup succeeds but the hash differs. One mismatch is enough to distrust the rest of the
    // index.
    send(rect);
    EXPECT_EQ(last_draw(), unchanged) << "stale item";
    EXPECT_EQ(g_drops, 1);
    EXPECT_FALSE(g_have_item);
}

TEST_F(WsPrim, ProportionalFactorSquashesYToo) {
    ws_set_auto_ui_proportional(true);
    ws_configure(16, 9, 0, false, 1);
    // The factor is sqrt(s * 4/3) for a squash s. At 3/4 that is exactly 1, so 16:9 is unaffected.
    // At 21:9, s is 4/7 and the factor is sqrt(16/21), about 0.873.
    EXPECT_EQ(ws_proportional_factor(), 1.0) << "at 16:9 the 3:4 squash is not below 3:4";
    ws_configure(21, 9, 0, false, 2);
    EXPECT_EQ(ws_proportional_factor(), 1.0) << "not in native wide";
    ws_configure(21, 9, 0, false, 1);   // 4:7
    const double f = ws_proportional_factor();
    EXPECT_NEAR(f, std::sqrt(4.0 / 7.0 * 4.0 / 3.0), 1e-12);
    EXPECT_EQ(ws_squash_x_proportional(100, 160, f), 160 + (i32)std::lround(f * (4.0 * -60 / 7)));
    // With a factor of 1.0 the result must equal the integer squash, which rounds by adding or
    // subtracting half the divisor: (-240 - 3) / 7 = -34, hence 126.
    EXPECT_EQ(ws_squash_x_proportional(100, 160, 1.0), 160 + (-240 - 3) / 7);

    // (100, 50)-(140, 90) about (160, 200): x by 4/7 * f, y by f.
    const std::vector<u32> rect = {0x60FF0000, vtx(100, 50), 40u << 16 | 40};
    index_command(rect, 160, 200);
    send(rect);
    // In numbers the edges are 160 - 30 = 130 and 160 - 10 = 150, the rows 200 - 131 = 69 and 200
    // - 96 = 104, so the rectangle is 20 x 35. Each edge is rounded by itself and the size is
    // their difference; scaling the size separately could open gaps between neighbours.
    const i32 x0 = 160 + (i32)std::lround(f * (4.0 * -60 / 7));
    const i32 x1 = 160 + (i32)std::lround(f * (4.0 * -20 / 7));
    const i32 y0 = 200 + (i32)std::lround(-150 * f), y1 = 200 + (i32)std::lround(-110 * f);
    EXPECT_EQ(last_draw(), "draw_flat_rect " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                               std::to_string(x1 - x0) + " " + std::to_string(y1 - y0) + " 0x7C00");

    const std::vector<u32> tri = {0x20FF0000, vtx(100, 50), vtx(140, 50), vtx(100, 90)};
    index_command(tri, 160, 200);
    send(tri);
    // The triangle's third vertex goes through the same formula as the rectangle's lower edge, so
    // both kinds of primitive land on the same row.
    const i32 ty1 = 200 + (i32)std::lround(-110 * f);
    EXPECT_EQ(last_draw(), "draw_flat_triangle " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                               std::to_string(x1) + " " + std::to_string(y0) + " " +
                               std::to_string(x0) + " " + std::to_string(ty1) + " 0x7C00");
    ws_set_auto_ui_proportional(false);
    EXPECT_EQ(ws_proportional_factor(), 1.0);
}

TEST_F(WsPrim, DualDrawPassesLandAQuarterViewEitherSide) {
    ws_configure(16, 9, 0, false, 1);
    EXPECT_EQ(ws_dual_draw_offset(), 0);
    gp0_set_dual_draw_pass(0);
    EXPECT_EQ(ws_dual_draw_offset(), -80);
    gp0_set_dual_draw_pass(1);
    EXPECT_EQ(ws_dual_draw_offset(), 80);
    const std::vector<u32> rect = {0x60FF0000, vtx(100, 50), 20u << 16 | 40};
    index_command(rect, 160, 0);
    // The shift is added after the squash: 115 - 80 = 35 and 115 + 80 = 195. In the other order x
    // 100 would first become 20 and then 55. The same item serves both passes, so the first must
    // not use it up.
    for (i32 pass : {0, 1}) {
        gp0_set_dual_draw_pass(pass);
        send(rect);
        EXPECT_EQ(last_draw(), "draw_flat_rect " + std::to_string(115 + (pass ? 80 : -80)) + " 50 30 20 0x7C00");
    }
}

TEST_F(WsPrim, FixedSpritesTakeTagAnchorsThenGroupsThenThirds) {
    ws_configure(16, 9, 0, false, 1);
    // A tag on the packet header (the word before the command) anchors at 40.
    const std::vector<u32> sprite = {0x7C808080, vtx(60, 20), 0x00000000};
    // The tag is keyed by the header address in physical form, one word before the command. Its
    // anchor of 40 turns x 60 into 40 + 15 = 55, and the 16 columns become 12, while the texture
    // is still sampled over its full 16 texels.
    g_anchor_key = mem_phys_word_offset(PACKET - 4), g_anchor_frame = g_now, g_anchor_x = 40;
    send(sprite);
    EXPECT_EQ(last_draw(), "draw_scaled_textured_rect 55 20 12 16 0 0 16 16 clut 0 0 page 0x000");
    g_now += 3;   // tags hold for their frame and the 2 after it
    send(sprite);
    EXPECT_EQ(last_draw(), "draw_textured_rect 60 20 16 16 0 0 clut 0 0 page 0x000");

    // The tag has expired by now, so the group decides: about 0, x 60 becomes 45. The item is
    // removed afterwards, because a group would otherwise win over the thirds rule tested next.
    index_command(sprite, 0, 0);
    send(sprite);
    EXPECT_EQ(last_draw(), "draw_scaled_textured_rect 45 20 12 16 0 0 16 16 clut 0 0 page 0x000");
    g_have_item = false;

    ws_configure(16, 9, 0, true, 1);   // HUD squash: the thirds rule
    struct Case {
        i32 x, want;
    };
    // x 10 is anchored at the left edge and 7.5 rounds to 8. x 150 is anchored at 160, where -7.5
    // rounds to -8 and gives 152. x 300 is anchored at 320 and gives 320 - 15 = 305.
    for (const Case& c : {Case{10, 8}, Case{150, 152}, Case{300, 305}}) {
        send({0x7C808080, vtx(c.x, 20), 0x00000000});
        EXPECT_EQ(last_draw(), "draw_scaled_textured_rect " + std::to_string(c.want) +
                                   " 20 12 16 0 0 16 16 clut 0 0 page 0x000")
            << c.x;
    }
    send({0x68FF0000, vtx(300, 20)});
    EXPECT_EQ(last_draw(), "draw_flat_rect 305 20 1 1 0x7C00") << "a 1x1 keeps width 1";
    // The item's centre decides, against the thirds of 320 at 106.67 and 213.33. Width 213 from x
    // 0 has its centre at 106.5, still left; width 214 has it at 107, in the middle. The last two
    // lines mirror this at the right edge.
    EXPECT_EQ(ws_thirds_anchor(0, 213), 0);
    EXPECT_EQ(ws_thirds_anchor(0, 214), 160);
    EXPECT_EQ(ws_thirds_anchor(320 - 213, 213), 320);
    EXPECT_EQ(ws_thirds_anchor(320 - 214, 214), 160);
}

// Native wide moves HUD items whole instead of narrowing them. The centre's third picks -53, 0 or
// 53, and all vertices of a polygon move by the same amount.
TEST_F(WsPrim, NativeWideHudShiftByThirds) {
    ws_configure(16, 9, 0, false, 2);   // 53 extra columns per side
    EXPECT_EQ(ws_hud_shift(10, 16), 0) << "no HUD corners and no left-HUD packets";
    ws_set_nw_hud_corners(true);
    EXPECT_EQ(ws_hud_shift(10, 16), -53);
    EXPECT_EQ(ws_hud_shift(150, 16), 0);
    EXPECT_EQ(ws_hud_shift(300, 16), 53);
    send({0x60FF0000, vtx(300, 20), 8u << 16 | 8});
    EXPECT_EQ(last_draw(), "draw_flat_rect 353 20 8 8 0x7C00");
    send({0x20FF0000, vtx(0, 0), vtx(20, 0), vtx(0, 20)});
    EXPECT_EQ(last_draw(), "draw_flat_triangle -53 0 -33 0 -53 20 0x7C00");

    ws_set_nw_hud_corners(false);
    ws_set_nw_left_hud_packet_range(PACKET, PACKET + 0x10);
    // Only the command word is written, so the command is still waiting for its parameters and its
    // source address is the one ws_hud_shift() looks at. The range includes its start but not its
    // end, so equal bounds match nothing.
    gpu_set_gp0_source_addr(PACKET);
    gpu_write_gp0(0x60FF0000);
    EXPECT_EQ(ws_hud_shift(10, 16), -53) << "a left-HUD packet";
    ws_set_nw_left_hud_packet_range(PACKET + 0x10, PACKET);
    EXPECT_EQ(ws_hud_shift(10, 16), 0) << "an empty range never matches";
    ws_set_nw_left_hud_packet_range(PACKET, PACKET);
    EXPECT_EQ(ws_hud_shift(10, 16), 0) << "an empty range never matches";
    // These two words complete the rectangle begun above. Without them the GPU would take the next
    // command as its position and size.
    gp0({vtx(0, 0), 0x00080008});

    ws_set_nw_hud_corners(true);
    ws_set_full_2d(false);   // native 4:3 frame
    EXPECT_EQ(ws_hud_shift(10, 16), 0);
    ws_set_full_2d(true);

    // With sprite tagging on, polygons stay; rectangles move unless tagged.
    ws_configure(16, 9, 0x80001000, false, 2);
    // In this setup a polygon keeps its place and an untagged rectangle moves to -53. A tagged one
    // stays as well, since it is handled as a sprite and not as HUD.
    send({0x20FF0000, vtx(0, 0), vtx(20, 0), vtx(0, 20)});
    EXPECT_EQ(last_draw(), "draw_flat_triangle 0 0 20 0 0 20 0x7C00");
    send({0x60FF0000, vtx(0, 20), 8u << 16 | 8});
    EXPECT_EQ(last_draw(), "draw_flat_rect -53 20 8 8 0x7C00");
    g_tagged = true;
    send({0x60FF0000, vtx(0, 20), 8u << 16 | 8});
    EXPECT_EQ(last_draw(), "draw_flat_rect 0 20 8 8 0x7C00");
}

TEST_F(WsPrim, BackdropQuadsStretchOverBothMargins) {
    ws_configure(16, 9, 0, false, 2);
    ws_set_nw_backdrop(true);
    struct Case {
        const char* what;
        i32 xs[4], ys[4];
        i32 want[4];
    };
    // The quad is scaled about the view's centre by 426 / 320, not moved: 0 becomes 160 - 213 =
    // -53, and 24 becomes 160 - 181 = -21. It must come within 24 pixels of both side edges and be
    // at least 64 lines tall, with each vertex near its own corner. Scaling each vertex alone
    // keeps a slight slant.
    const Case cases[] = {
        {"the full view", {0, 320, 0, 320}, {0, 0, 240, 240}, {-53, 373, -53, 373}},
        {"24 pixels in from both edges", {24, 296, 24, 296}, {0, 0, 64, 64}, {-21, 341, -21, 341}},
        {"25 pixels in on the left", {25, 320, 25, 320}, {0, 0, 240, 240}, {25, 320, 25, 320}},
        {"25 pixels in on the right", {0, 295, 0, 295}, {0, 0, 240, 240}, {0, 295, 0, 295}},
        {"63 lines tall", {0, 320, 0, 320}, {0, 0, 63, 63}, {0, 320, 0, 320}},
        {"vertices near the corners", {10, 320, 0, 300}, {20, 0, 240, 230}, {-40, 373, -53, 346}},
        {"a vertex off the corners", {0, 320, 100, 320}, {0, 0, 240, 240}, {0, 320, 100, 320}},
        {"a vertex in the middle rows", {0, 320, 0, 320}, {0, 0, 120, 240}, {0, 320, 0, 320}},
    };
    for (const Case& c : cases) {
        i32 xs[4], ys[4];
        // The function rewrites the coordinates in place, so each row works on a copy.
        for (int i = 0; i < 4; ++i) xs[i] = c.xs[i], ys[i] = c.ys[i];
        ws_stretch_backdrop_quad(xs, ys);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(xs[i], c.want[i]) << c.what << " vertex " << i;
    }
    // These arrays are reused without refilling. That works because both calls are expected to
    // leave them alone; the first to change them would also disturb the second check.
    i32 xs[4] = {0, 320, 0, 320}, ys[4] = {0, 0, 240, 240};
    ws_set_nw_backdrop(false);
    ws_stretch_backdrop_quad(xs, ys);
    EXPECT_EQ(xs[0], 0) << "nw_backdrop off";
    ws_set_nw_backdrop(true);
    ws_configure(16, 9, 0, false, 1);
    ws_stretch_backdrop_quad(xs, ys);
    EXPECT_EQ(xs[0], 0) << "mode 1";

    ws_configure(16, 9, 0, false, 2);   // through GP0: a shaded backdrop quad
    // Colours and vertices alternate in a shaded quad. It is drawn as two triangles with the
    // stretched corners -53 and 373, of which the second is checked.
    send({0x38000000, vtx(0, 0), 0, vtx(320, 0), 0, vtx(0, 240), 0, vtx(320, 240)});
    EXPECT_EQ(last_draw(), "draw_shaded_triangle -53 240 0x0000 373 0 0x0000 373 240 0x0000");
}

TEST_F(WsPrim, FullViewRectanglesWidenByBothMargins) {
    ws_configure(16, 9, 0, false, 2);
    struct Case {
        i32 x, y, w, h, want_x, want_w;
    };
    // The rectangle has to reach all four edges of the view and may overhang them. What it
    // overhangs is kept: -5 becomes -58, and 330 becomes 330 + 106 = 436. The other rows miss one
    // edge by a single pixel and stay as they are.
    const Case cases[] = {
        {0, 0, 320, 240, -53, 426},
        {-5, -1, 330, 250, -58, 436},
        {1, 0, 320, 240, 1, 320},
        {0, 1, 320, 240, 0, 320},
        {0, 0, 319, 240, 0, 319},
        {0, 0, 320, 239, 0, 320},
    };
    for (const Case& c : cases) {
        i32 x = c.x, w = c.w;
        ws_extend_full_view_rect(&x, c.y, &w, c.h);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(w, c.want_w) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // Through GP0 a flat rectangle and a flat quad over the view end in the same widened call, so
    // a screen fade looks alike whichever a game uses.
    gp0({0x60FF0000, vtx(0, 0), 240u << 16 | 320});
    EXPECT_EQ(last_draw(), "draw_flat_rect -53 0 426 240 0x7C00");
    gp0({0x28FF0000, vtx(0, 0), vtx(320, 0), vtx(0, 240), vtx(320, 240)});
    EXPECT_EQ(last_draw(), "draw_flat_rect -53 0 426 240 0x7C00");
    ws_configure(16, 9, 0, false, 1);
    i32 x = 0, w = 320;
    ws_extend_full_view_rect(&x, 0, &w, 240);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 320);
}

// A flat quad over the whole view is one widened rectangle whatever order
// its corners come in, and over the shown half of a split picture too.
TEST_F(WsPrim, FullViewQuadsInAnyCornerOrderAndSplitHalves) {
    ws_configure(16, 9, 0, false, 2);
    const u32 tl = vtx(0, 0), tr = vtx(320, 0), bl = vtx(0, 240), br = vtx(320, 240);
    const std::vector<std::vector<u32>> orders = {
        {tl, tr, bl, br}, {tr, tl, br, bl}, {bl, br, tl, tr}, {br, bl, tr, tl}, {tl, bl, tr, br}, {br, tr, bl, tl},
    };
    // Each order names the four corners once, including orders that cross the quad's sides. What
    // counts is the set of corners, not the path between them.
    for (const std::vector<u32>& o : orders) {
        call_log().clear();
        gp0({0x28FF0000, o[0], o[1], o[2], o[3]});
        EXPECT_EQ(last_draw(), "draw_flat_rect -53 0 426 240 0x7C00") << std::hex << o[0] << " " << o[1];
    }
    // Not a rectangle: a corner repeated.
    call_log().clear();
    // Only three different corners remain, which is a triangle. Treating it as its bounding box
    // would fill the missing half of the view.
    gp0({0x28FF0000, tl, tr, bl, bl});
    EXPECT_NE(last_draw().rfind("draw_flat_rect", 0), 0u) << last_draw();

    // The right half of a split picture: its view starts at 160.
    ws_set_split_view(true, 1);
    gpu_note_split_half_drawn(0);
    gpu_note_split_half_drawn(1);
    gpu_age_split_view();
    ASSERT_EQ(ws_get_split_origin_x(), 160);
    call_log().clear();
    // The half is 160 columns and gains 133 per side: it starts at 160 - 133 = 27 and is 160 + 266
    // = 426 wide. The extra comes from the split geometry here, not the 53 of the full view.
    gp0({0x28FF0000, vtx(160, 0), vtx(320, 0), vtx(160, 240), vtx(320, 240)});
    EXPECT_EQ(last_draw(), "draw_flat_rect 27 0 426 240 0x7C00");
    ws_set_split_view(false, 0);
}

TEST_F(WsPrim, DrawAreaExtraWidensTheClip) {
    ws_configure(16, 9, 0, false, 2);
    struct Case {
        const char* what;
        u32 left, top, right, bottom;
        i32 want;
    };
    const Case cases[] = {
        {"the displayed area", 0, 0, 319, 239, 53},
        {"partly over the display", 300, 200, 700, 400, 53},
        {"beside the display", 320, 0, 639, 239, 0},
        {"below the display", 16, 240, 335, 479, 0},
        {"a known display buffer", 640, 0, 959, 239, 53},
    };
    // Showing the buffer at 640 first makes it known; the second write brings the one at 0 back to
    // the screen. Without the first, the last row would get no extra, like the area at 320.
    gpu_write_gp1(0x05000000 | 640);   // buffers at 0 and 640, showing 0
    gpu_write_gp1(0x05000000);
    for (const Case& c : cases) {
        gp0({0xE3000000 | c.top << 10 | c.left, 0xE4000000 | c.bottom << 10 | c.right});
        EXPECT_EQ(ws_draw_area_extra(), c.want) << c.what;
    }
    // The widened outside test for the displayed area 0..319: -53..372.
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 319});
    struct Reject {
        i32 x0, x1, outside;
    };
    // The clip is 0 - 53 to 319 + 53, both ends included. A triangle ending at -53 or starting at
    // 372 still touches it, while one column further is outside.
    for (const Reject& r : {Reject{-60, -53, 0}, Reject{-60, -54, 1}, Reject{372, 380, 0}, Reject{373, 380, 1}}) {
        const i32 xs[3] = {r.x0, r.x1, r.x0}, ys[3] = {10, 10, 20};
        EXPECT_EQ(gpu_is_outside_draw_area(xs, ys, 3), r.outside) << r.x0 << ".." << r.x1;
    }
    ws_set_full_2d(false);   // native 4:3: no extra, the plain clip
    EXPECT_EQ(ws_draw_area_extra(), 0);
    // These vertices lie at -10..-1, inside the widened clip but outside the plain one. The
    // rejection therefore shows that the extra was really taken away.
    const i32 xs[3] = {-10, -1, -10}, ys[3] = {10, 10, 20};
    EXPECT_EQ(gpu_is_outside_draw_area(xs, ys, 3), 1);
    ws_set_full_2d(true);

    // The shown half of a split picture (320 at 16:9: 133 extra per side).
    ws_set_split_view(true, 0);
    gpu_note_split_half_drawn(0);
    gpu_note_split_half_drawn(1);
    gpu_age_split_view();
    // The area matches the left half, 0..159, which is the one shown for player 0. The second area
    // starts at 512, off that half, and gets nothing.
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 159});
    EXPECT_EQ(ws_draw_area_extra(), 133);
    gp0({0xE3000000 | 512, 0xE4000000 | 239 << 10 | 700});
    EXPECT_EQ(ws_draw_area_extra(), 0);
}

TEST_F(WsPrim, FillsOfADisplayBufferFillItsWideRows) {
    ws_configure(16, 9, 0, false, 2);
    // The size word 0x00200140 is 32 rows by 320 columns. Plain VRAM fills leave the margins of
    // the wide surface untouched, so a fill of a display buffer also clears its wide rows;
    // otherwise old pixels would remain there.
    gp0({0x020000FF, 0x00100000, 0x00200140});   // x 0, y 16, 320 x 32
    EXPECT_EQ(last_draw(), "fill_wide_rows 0 16 32 0x001F");
    call_log().clear();
    gp0({0x020000FF, 0x00100200, 0x00200140});   // x 512: no display buffer
    EXPECT_EQ(last_draw(), "");
    ws_configure(4, 3, 0, false, 0);
    // No clear is needed before this fill: the one before it recorded no drawing call, so the log
    // still has none to return.
    gp0({0x020000FF, 0x00100000, 0x00200140});
    EXPECT_EQ(last_draw(), "") << "4:3";
}

namespace {

// Mode 2 at 16:9 on a 320 x 240 display: grid origin -53, 54 columns of 8
// pixels, 30 bands of 8 lines; the view's columns are 7..46.
class WsCover : public WsPrim {
  protected:
    // The mode is set after the base class has reset everything, and the grid takes its layout
    // from it. -53 + 7 * 8 = 3 is where the view's first column starts.
    void SetUp() override {
        WsPrim::SetUp();
        ws_configure(16, 9, 0, false, 2);
    }
    static void open(u32 frame) {
        g_now = frame;
        // The first command seen in a new frame closes the old grid, evaluating it if that has not
        // happened, and opens one for this frame. The clock has to be moved first.
        ws_cover_note_command(0x60);   // a flat rectangle opens, marks nothing
    }
    static WsCoverResult result() {
        WsCoverResult r;
        ws_cover_get_result(&r);
        return r;
    }
};

}  // namespace

TEST_F(WsCover, ColumnsCountWithFiveOfEightPixelsAndBandsByTheirCentreLine) {
    struct Case {
        const char* what;
        i32 x0, y0, x1, y1;
        u32 sprites;
        i32 view_percent;
    };
    // Beside columns 8..46 (97% of the view), what covers column 7 (x 3..10)?
    const Case cases[] = {
        {"column 7 whole", 3, 0, 11, 240, 2, 100},
        {"5 pixels at the right end", 3, 0, 8, 240, 2, 100},
        {"4 pixels at the right end", 3, 0, 7, 240, 2, 97},
        {"5 pixels at the left end", 6, 0, 11, 240, 2, 100},
        {"3 pixels at the left end", 8, 0, 11, 240, 2, 97},
        {"an empty box", 3, 0, 3, 240, 1, 97},
    };
    for (const Case& c : cases) {
        ws_cover_reset();
        open(200);
        ws_cover_mark_sprite(c.x0, c.y0, c.x1, c.y1);
        // 11 is -53 + 8 * 8 and 323 is -53 + 47 * 8, so this sprite covers columns 8 to 46 exactly
        // and leaves only column 7 to the case.
        ws_cover_mark_sprite(11, 0, 323, 240);
        ws_cover_evaluate();
        const WsCoverResult r = result();
        EXPECT_EQ(r.sprites, c.sprites) << c.what;
        EXPECT_EQ(r.view_percent, c.view_percent) << c.what;
        EXPECT_EQ(r.full, true) << c.what;
    }
    // Bands of 8 lines count by their centre lines 4, 12, 20, ...
    struct Band {
        i32 y0, y1, bands;
    };
    for (const Band& b : {Band{4, 21, 3}, Band{4, 20, 2}, Band{5, 21, 2}, Band{5, 12, 0}, Band{0, 240, 30}}) {
        ws_cover_reset();
        open(200);
        ws_cover_mark_sprite(3, b.y0, 323, b.y1);
        ws_cover_evaluate();
        EXPECT_EQ(result().view_percent, 100 * b.bands / 30) << b.y0 << ".." << b.y1;
    }
}

TEST_F(WsCover, ViewCoverageMarginsAndConfirmation) {
    struct Case {
        const char* what;
        i32 x0, x1;
        bool full, margins_open;
        i32 left, right;
    };
    // 35 is the start of column 11, leaving 36 of 40 columns, exactly 90%; 43 leaves 35 and fails.
    // 376 covers five pixels of the last column, 371..378, just enough. One uncovered margin is
    // sufficient for margins_open, so covering the left one alone still detects.
    const Case cases[] = {
        {"the view only", 0, 320, true, true, 0, 0},
        {"90% of the view", 35, 320, true, true, 0, 0},
        {"below 90%", 43, 320, false, false, 0, 0},
        {"the view and the left margin", -53, 320, true, true, 100, 0},
        {"both margins", -53, 376, true, false, 100, 100},
    };
    for (const Case& c : cases) {
        ws_cover_reset();
        open(200);
        ws_cover_mark_sprite(c.x0, 0, c.x1, 240);
        ws_cover_evaluate();
        const WsCoverResult r = result();
        EXPECT_EQ(r.full, c.full) << c.what;
        EXPECT_EQ(r.margins_open, c.margins_open) << c.what;
        EXPECT_EQ(r.left_percent, c.left) << c.what;
        EXPECT_EQ(r.right_percent, c.right) << c.what;
        EXPECT_EQ(r.detected, c.margins_open) << c.what;
        EXPECT_FALSE(r.confirmed) << c.what;
    }

    // A second qualifying frame within 6 frames confirms; the verdict then
    // holds for that frame and the 6 after it.
    ws_cover_reset();
    open(300);
    ws_cover_mark_sprite(0, 0, 320, 240);
    // Frame 300 had no polygon to trigger its evaluation, so opening the next frame does it.
    // Without that step a frame made of sprites alone would be lost.
    open(307);   // evaluates frame 300, opens 307
    ws_cover_mark_sprite(0, 0, 320, 240);
    ws_cover_note_command(0x20);   // the first polygon evaluates
    EXPECT_FALSE(result().confirmed) << "7 frames apart";
    open(313);
    ws_cover_mark_sprite(0, 0, 320, 240);
    ws_cover_evaluate();
    WsCoverResult r = result();
    EXPECT_TRUE(r.confirmed);
    EXPECT_EQ(r.confirmed_frame, 313u);
    // The verdict is valid while the frame is at most 6 after the confirming one: 319 - 313 = 6
    // holds and 320 does not. A frame with covered margins adds nothing, but does not cancel it
    // either.
    EXPECT_TRUE(ws_cover_verdict_current(313));
    EXPECT_TRUE(ws_cover_verdict_current(319));
    EXPECT_FALSE(ws_cover_verdict_current(320));
    open(314);
    ws_cover_mark_sprite(-53, 0, 376, 240);   // margins covered: no new qualifying frame
    ws_cover_evaluate();
    EXPECT_TRUE(ws_cover_verdict_current(315));
    open(315);
    ws_cover_mark_sprite(0, 0, 320, 240);
    ws_cover_evaluate();
    EXPECT_TRUE(ws_cover_verdict_current(315)) << "confirmed again by 313";

    open(100);   // the frame counter went back (a state load): forget it all
    // A lower frame number would make the stored frames lie in the future, where their ages have
    // no meaning, so detection, confirmation and verdict are all cleared.
    r = result();
    EXPECT_FALSE(r.detected);
    EXPECT_FALSE(r.confirmed);
    EXPECT_FALSE(ws_cover_verdict_current(100));
}

TEST_F(WsCover, UncoveredMarginsMakeTheFrameNativeFourThree) {
    ws_set_full_2d(false);   // game mode by a sprite tag; the verdict may then decide
    auto frame = [](u32 n, bool polygons) {
        // The sprites open the grid through their commands, and the polygon evaluates it before
        // the frame is judged. The tag is noted anew for each frame, as it lasts for only 2 more.
        g_now = n, g_offscreen = n;   // 3D evidence would keep the frame wide
        ws_note_sprite_tag();
        // 4 rows of 80 x 60 textured sprites over the view, then a polygon.
        for (i32 y = 0; y < 240; y += 60)
            for (i32 x = 0; x < 320; x += 80)
                send({0x64808080, vtx(x, y), 0x00000000, 60u << 16 | 80});
        if (polygons) send({0x20FF0000, vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    };
    frame(400, true);
    EXPECT_FALSE(ws_is_native_43_frame()) << "one frame is not yet confirmed";
    // This frame has no polygon and is still open when the lambda returns. Its evaluation, in
    // frame 402, is the second qualifying one and confirms the verdict.
    frame(401, false);   // evaluated when the next frame opens its grid
    frame(402, true);
    EXPECT_TRUE(result().confirmed);
    // The off-screen evidence is from this same frame and would keep it wide, so the coverage
    // verdict must come before the 3D latch.
    EXPECT_TRUE(ws_is_native_43_frame());
    g_class = 1;   // HUD sprites do not count
    // The confirmed verdict is cleared, so that the next two frames are judged by their own
    // sprites. Class 1 keeps those out of the grid, and with nothing covered nothing is detected.
    ws_cover_reset();
    frame(500, true);
    frame(501, true);
    EXPECT_FALSE(result().detected);
    EXPECT_FALSE(ws_is_native_43_frame());
}

TEST_F(WsPrim, SplitHalvesFlaggedAfterDrawAreaChangesAndAgedAtVBlank) {
    struct Case {
        const char* what;
        u32 hres;   // 0: 256 wide (tolerance 8), 1: 320 wide (tolerance 10)
        u32 left, right;
        bool left_half, right_half;
    };
    // The tolerance is a 32nd of the width. At 320 a left half may start at up to 10 and must end
    // within 10 of 159, so 149 passes while 148 and 170 fail. The right half mirrors this with 170
    // and 309. A whole-screen area matches neither half.
    const Case cases[] = {
        {"320: left half", 1, 0, 159, true, false},
        {"320: left half, tolerance", 1, 10, 149, true, false},
        {"320: left too far in", 1, 11, 159, false, false},
        {"320: left half ending short", 1, 0, 148, false, false},
        {"320: left half ending long", 1, 0, 170, false, false},
        {"320: right half", 1, 160, 319, false, true},
        {"320: right half, tolerance", 1, 170, 309, false, true},
        {"320: right half ending short", 1, 160, 308, false, false},
        {"320: whole screen", 1, 0, 319, false, false},
        {"256: left half", 0, 0, 127, true, false},
        {"256: left half, tolerance", 0, 8, 120, true, false},
        {"256: left half past the tolerance", 0, 9, 127, false, false},
        {"256: right half", 0, 136, 247, false, true},
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x08000000 | c.hres);
        // Both ages go back to GPU_HALF_NOT_DRAWN, so a half flagged by an earlier row cannot
        // answer for this one.
        gpu_reset_split_view();
        // Bottom 0 first, so that only the last command makes a usable area.
        gp0({0xE4000000 | c.right, 0xE3000000 | c.left, 0xE4000000 | 239 << 10 | c.right});
        // The VBlank turns this frame's flags into ages, where 0 means drawn in the frame just
        // ended. Asking before it would not show the new area yet.
        gpu_on_vblank();
        EXPECT_EQ(gpu_get_split_half_age(0), c.left_half ? 0 : GPU_HALF_NOT_DRAWN) << c.what;
        EXPECT_EQ(gpu_get_split_half_age(1), c.right_half ? 0 : GPU_HALF_NOT_DRAWN) << c.what;
    }

    // Both halves in a frame, then one more frame with only the left.
    gpu_write_gp1(0x08000001);
    // A game switches areas within one frame, so both flags are collected until the VBlank. The
    // next frame draws only the left half: its age returns to 0 and the right one's grows to 1.
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 159, 0xE3000000 | 160, 0xE4000000 | 239 << 10 | 319});
    gpu_on_vblank();
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 159});
    gpu_on_vblank();
    EXPECT_EQ(gpu_get_split_half_age(0), 0);
    EXPECT_EQ(gpu_get_split_half_age(1), 1);

    // A new display size forgets the halves seen so far in this frame.
    gp0({0xE3000000 | 160, 0xE4000000 | 239 << 10 | 319});   // right half of 320
    // Half the width is 128 now, so a half of the 320-column picture means nothing any more. The
    // right half's age from earlier frames goes too: it reads as not drawn, not as 2.
    gpu_write_gp1(0x08000000);                                 // 256 wide now
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 127});          // left half of 256
    gpu_on_vblank();
    EXPECT_EQ(gpu_get_split_half_age(0), 0);
    EXPECT_EQ(gpu_get_split_half_age(1), GPU_HALF_NOT_DRAWN);

    // Displays that cannot be split: 24-bit, blanked, too few lines, an
    // empty draw area.
    gpu_reset_split_view();
    gpu_write_gp1(0x08000011);   // 24-bit
    // The same left-half area would count on a normal 320-column display. Between the attempts the
    // depth, the blanking and the line count are put back, so that each one is refused for its own
    // reason.
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 159});
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x03000001);   // blanked
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 159});
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x07000000 | (16 + 100) << 10 | 16);   // 100 lines
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 159});
    gpu_write_gp1(0x07000000 | 256 << 10 | 16);
    // Left and right are both 159, which leaves an area without width. The single VBlank below
    // then closes the frame, and the left half must still be unflagged.
    gp0({0xE3000000 | 159, 0xE4000000 | 239 << 10 | 159});   // no columns
    gpu_on_vblank();
    EXPECT_EQ(gpu_get_split_half_age(0), GPU_HALF_NOT_DRAWN);
}
