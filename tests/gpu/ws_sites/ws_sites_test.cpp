// The widescreen patch-site tables and transforms: loading (cap, masking,
// order, refusal), lookups, the keyed tables, every transform with and
// without widening, and the angle widening.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "devices/mdec.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/ws_sites/ws_sites.h"

namespace {

// I-type and R-type words.
constexpr u32 itype(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
// The opcode and shift amount stay zero, so fn alone picks the operation: 0x2A is SLT, 0x2B is
// SLTU.
constexpr u32 rtype(u32 fn, u32 rs, u32 rt, u32 rd) { return (rs << 21) | (rt << 16) | (rd << 11) | fn; }
constexpr u32 BNE_T0 = itype(0x05, 8, 0, 4);
// Reads as register 9 = (register 8 < register 10). This word and the SLTU below differ only in
// the lowest bit of fn, so the keyed tables must compare the whole word to tell them apart.
constexpr u32 SLT_T1 = rtype(0x2A, 8, 10, 9);
constexpr u32 SLTU_T1 = rtype(0x2B, 8, 10, 9);

// The tables and switches belong to the process, not to a test, so whatever one test sets would
// reach the next. A missing list with count 0 is how a table is emptied. A setter left out here
// would let its sites leak between tests and keep ws_interp_rules_armed nonzero where zero is
// expected.
void clear_all_tables() {
    ws_set_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    ws_set_bias_lower_sites(nullptr, 0);
    ws_set_slti_lower_sites(nullptr, 0);
    ws_set_negsub_sites(nullptr, 0);
    ws_set_vxrange_sites(nullptr, 0);
    ws_set_depth_sites(nullptr, 0);
    ws_set_plane_nx_sites(nullptr, 0);
    ws_set_xclip_load_sites(nullptr, 0);
    ws_set_branch_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    ws_set_clip_edge_sites(nullptr, 0, 0);
    ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    ws_set_keep_sites(nullptr, nullptr, nullptr, 0);
    ws_set_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    ws_set_angle_sites(nullptr, nullptr, 0);
    ws_set_signed_x_bounds(nullptr, nullptr, 0);
    ws_set_screen_imms(nullptr, 0, nullptr, 0);
    ws_set_auto_screen(false, false);
    ws_set_backdrop_x_sites(nullptr, 0);
    ws_set_local_viewport_width_sites(nullptr, 0);
}

// Gives the tests one starting state: no sites, a 4:3 picture, mode 0 and a 320-wide display. A
// test that needs widening calls ws_configure itself before it asks for a result, because the
// transforms work from the margin that call sets.
class WsSites : public ::testing::Test {
protected:
    void SetUp() override {
        clear_all_tables();
        // Every frame a game frame and no movie, so the margins are those of
        // the mode.
        mdec_reset();
        ws_set_full_2d(true);
        ws_configure(4, 3, 0, false, 0);
        g_gpu.hres1 = 1;   // a 320-wide display, shown in 15-bit colour
        g_gpu.h_display_x1 = g_gpu.h_display_x2 = 0;
        g_gpu.display_disabled = 0;
        g_gpu.display_depth = 0;
    }
    // The split view is turned off here and not in SetUp, so a test that switches it on relies on
    // this to keep the next test's widths unsplit.
    void TearDown() override {
        clear_all_tables();
        ws_configure(4, 3, 0, false, 0);
        ws_set_full_2d(false);
        ws_set_split_view(false, 0);
    }
};

TEST_F(WsSites, PlainTableKeepsTheFirst256SortedAndSaysSoOnce) {
    std::vector<u32> list;
    // Runs from 0x80040000 down to 0x8003FB54. The cap has to be applied in the given order,
    // before sorting: an ascending sort followed by the cut would drop the 44 highest addresses,
    // list[0] to list[43], and the first check below would fail.
    for (u32 i = 0; i < 300; ++i) list.push_back(0x80040000 - 4 * i);   // descending
    testing::internal::CaptureStderr();
    ws_set_cull_sites(list.data(), 300, nullptr, 0, nullptr, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay "
              "vanilla in interpreted code\n");
    EXPECT_TRUE(ws_is_bias_site(list[0]));
    EXPECT_TRUE(ws_is_bias_site(list[255]));
    EXPECT_TRUE(ws_is_bias_site(list[128]));
    EXPECT_FALSE(ws_is_bias_site(list[256])) << "past the cap";
    EXPECT_FALSE(ws_is_bias_site(list[299]));
    // One word above the highest site, so the lookup runs off the top end of the table.
    EXPECT_FALSE(ws_is_bias_site(list[0] + 4));
    EXPECT_FALSE(ws_is_slti_site(list[0])) << "the other tables of the setter are empty";
}

TEST_F(WsSites, AddressesAreOneSiteInEverySegment) {
    // The same instruction given in KSEG0 and KSEG1 form, and twice.
    const u32 list[] = {0xA0012340, 0x80012340, 0x80012340, 0x00012344};
    // Four entries but two sites: without the segment bits the list is 0x00012340 three times and
    // 0x00012344 once.
    ws_set_branch_sites(list, 4, nullptr, 0, nullptr, 0);
    for (u32 a : {0x00012340u, 0x80012340u, 0xA0012340u, 0x80012344u, 0xA0012344u}) EXPECT_TRUE(ws_is_bltz_site(a)) << std::hex << a;
    // One word above the upper site, then one word below the lower.
    EXPECT_FALSE(ws_is_bltz_site(0x80012348));
    EXPECT_FALSE(ws_is_bltz_site(0x8001233C));
}

TEST_F(WsSites, BiasLowerListInDescendingOrderAndPastTheCapIsSilent) {
    std::vector<u32> list;
    // A step of 8 leaves a free word between neighbours, which the last check probes: list[1] + 4
    // is 0x8008FFFC, and a lookup that settled for the nearest entry would accept it.
    for (u32 i = 0; i < 260; ++i) list.push_back(0x80090000 - 8 * i);
    testing::internal::CaptureStderr();
    ws_set_bias_lower_sites(list.data(), (i32)list.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (u32 i : {0u, 1u, 100u, 255u}) EXPECT_TRUE(ws_is_bias_lower_site(list[i])) << i;
    EXPECT_FALSE(ws_is_bias_lower_site(list[256]));
    EXPECT_FALSE(ws_is_bias_lower_site(list[1] + 4)) << "between two sites";
}

TEST_F(WsSites, AbsentListsAndNegativeCountsAreEmptyTablesThatDisarmTheRules) {
    const u32 one[] = {0x80010000};
    ws_set_depth_sites(one, 1);
    EXPECT_NE(ws_interp_rules_armed, 0u);
    // The pointer is valid and only the count is negative, so the count alone must empty the
    // table. As this was the one table with a site, the armed word falls back to zero as well.
    ws_set_depth_sites(one, -1);
    EXPECT_FALSE(ws_is_depth_site(one[0]));
    EXPECT_EQ(ws_interp_rules_armed, 0u);
    ws_set_keep_sites(one, nullptr, one, 1);   // a missing column
    EXPECT_EQ(ws_interp_rules_armed, 0u);
    // This switch arms the rules with no site in any table, so the armed word can't be worked out
    // from table sizes alone.
    ws_set_auto_screen(true, false);
    EXPECT_NE(ws_interp_rules_armed, 0u);
    EXPECT_TRUE(ws_is_auto_screen_x());
    ws_set_auto_screen(false, false);
    EXPECT_EQ(ws_interp_rules_armed, 0u);
}

TEST_F(WsSites, ShortListsKeepTheirFirstSixteen) {
    std::vector<u32> list;
    for (u32 i = 0; i < 20; ++i) list.push_back(0xA0020000 + 4 * i);
    ws_set_backdrop_x_sites(list.data(), 20);
    // Takes list[2] to list[4], that is 0x08, 0x0C and 0x10 past the base. The base address itself
    // is in the backdrop table only, and the last check shows that the two tables don't share
    // entries.
    ws_set_local_viewport_width_sites(list.data() + 2, 3);
    EXPECT_TRUE(ws_is_backdrop_x_site(0x80020000));
    EXPECT_TRUE(ws_is_backdrop_x_site(list[15]));
    EXPECT_FALSE(ws_is_backdrop_x_site(list[16]));
    EXPECT_TRUE(ws_is_local_viewport_width_site(0x00020010));
    EXPECT_FALSE(ws_is_local_viewport_width_site(0x80020000));
}

TEST_F(WsSites, ScreenWidthImmediates) {
    // With no list the defaults 320 and 321 apply, so an empty table here still matches something,
    // unlike the site tables.
    ws_set_screen_imms(nullptr, 0, nullptr, 0);
    EXPECT_TRUE(ws_is_screen_w_imm(320));
    EXPECT_TRUE(ws_is_screen_w_imm(321));
    EXPECT_FALSE(ws_is_screen_w_imm(224));
    const u32 widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ws_set_screen_imms(widths, 9, nullptr, 0);
    EXPECT_TRUE(ws_is_screen_w_imm(8));
    EXPECT_FALSE(ws_is_screen_w_imm(9)) << "only the first 8";
    EXPECT_FALSE(ws_is_screen_w_imm(320)) << "a given list replaces the defaults";
    // The pointer is not null but the count is 0: the defaults return and the earlier list is
    // forgotten.
    ws_set_screen_imms(widths, 0, nullptr, 0);
    EXPECT_TRUE(ws_is_screen_w_imm(320));
    EXPECT_TRUE(ws_is_screen_w_imm(321));
    EXPECT_FALSE(ws_is_screen_w_imm(1));
}

TEST(WsSitesDeath, MaskedRejectCountAbove256EndsTheProcess) {
    // The threadsafe style runs the test binary again for the dying child, so the exit can't take
    // this process or its tables along. That is also why no fixture is needed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<u32> a(257, 0x80010000), e(257, BNE_T0), m(257, 0xFF);
    // Unlike the plain tables, which cut a long list at 256 and go on, this setter refuses 257
    // entries and exits with code 1.
    EXPECT_EXIT(ws_set_masked_reject_sites(a.data(), e.data(), m.data(), 257), testing::ExitedWithCode(1),
                "corvane: invalid masked reject site count 257\n");
}

// Every transform with widening off (mode 0, and mode 1 at 4:3): the plain
// result, except the two 16-bit comparisons.
TEST_F(WsSites, WithoutWideningEveryTransformGivesThePlainResult) {
    for (i32 mode : {0, 1, 2}) {
        // At 4:3 the margin is 0 in each of the three modes, so the mode alone must change
        // nothing.
        ws_configure(4, 3, 0, false, mode);
        SCOPED_TRACE(mode);
        EXPECT_EQ(ws_get_margin(), 0);
        // The inputs lie where a margin would flip the answer. With a margin of 53, 330 < 373
        // would give 1 here, and -1 would no longer count as below the left edge in the bltz check
        // further down.
        EXPECT_EQ(ws_widen_slti(330, 320), 0);
        EXPECT_EQ(ws_widen_slti_lower(-10, itype(0x0A, 8, 9, (u32)-5)), 1);
        EXPECT_EQ(ws_widen_bltz(-1), 1);
        EXPECT_EQ(ws_widen_bgez(-1), 0);
        EXPECT_EQ(ws_scale_depth_immediate(-5), -5);
        EXPECT_EQ(ws_scale_plane_nx(3000), 3000);
        EXPECT_EQ(ws_widen_xclip_load(320), 320);
        EXPECT_EQ(ws_widen_clip_edge_x(0, 320), 0);
        EXPECT_EQ(ws_widen_clip_edge_x(320, 320), 320);
        EXPECT_EQ(ws_widen_signed_x_bound(-160), -160);
        EXPECT_EQ(ws_widen_x_scale(320), 320);
        EXPECT_EQ(ws_adjust_backdrop_x(0), 0);
        // Without widening the mask is ignored: 0x100 is nonzero, so the branch is taken, although
        // 0x100 & 0xFF is 0.
        EXPECT_EQ(ws_masked_reject_taken(0x100, 0xFF), 1);
        EXPECT_EQ(ws_keep_result(0, 1), 0);
        EXPECT_EQ(ws_scale_operand(1000, 160), 1000);
        EXPECT_EQ(ws_widen_site_angle(512), 512);
        EXPECT_EQ(ws_widen_split_width(160), 160);
        EXPECT_EQ(ws_extend_backdrop_x(77, 1, 4), 77);
        // Still 16-bit: x = 0x10100 is 256 in its low half, below 320.
        EXPECT_EQ(ws_widen_vxrange(0x10100, itype(0x0B, 8, 9, 320)), 1);
        // The low half 0xFFF0 sign-extends to -16: unsigned, above 320.
        EXPECT_EQ(ws_widen_screen_sltiu(0x1FFF0, 320), 0);
        EXPECT_EQ(ws_widen_screen_sltiu(0x10100, 320), 1);
    }
}

// Mode 1 at 16:9: squash 4/3, margin 53.
TEST_F(WsSites, SixteenByNineInModeOne) {
    ws_configure(16, 9, 0, false, 1);
    // The 320 columns grow to 426, and half of the 106 extra ones is 53. The numbers in the table
    // below follow from this, so the test stops here if it is wrong.
    ASSERT_EQ(ws_get_margin(), 53);
    struct Case {
        const char* what;
        i32 got, want;
    };
    // The calls run while this array is built, so the configuration above must already be in
    // place. The x scale uses 426 / 320 and not 4 / 3: -321 gives -427.3, cut to -427, where 4 / 3
    // would give -428. The scaled operand uses (160 + 53) / 160, so 1000 becomes 1331. The
    // backdrop is squeezed about its centre: (0 - 160) * 3 / 4 + 160 = 40.
    const Case cases[] = {
        {"slti: 372 < 320 + 53", ws_widen_slti(372, 320), 1},
        {"slti: 373 is out", ws_widen_slti(373, 320), 0},
        {"slti lower: -58 < -5 - 53", ws_widen_slti_lower(-59, itype(0x0A, 8, 9, (u32)-5)), 1},
        {"slti lower: -58 is out", ws_widen_slti_lower(-58, itype(0x0A, 8, 9, (u32)-5)), 0},
        {"bltz taken below -53", ws_widen_bltz(-54), 1},
        {"bltz not taken at -53", ws_widen_bltz(-53), 0},
        {"bgez taken at -53", ws_widen_bgez(-53), 1},
        {"bgez not taken at -54", ws_widen_bgez(-54), 0},
        {"vxrange: (0x10150 + 53) & 0xFFFF = 389 < 426", ws_widen_vxrange(0x10150, itype(0x0B, 8, 9, 320)), 1},
        {"vxrange: 373 + 53 is out", ws_widen_vxrange(373, itype(0x0B, 8, 9, 320)), 0},
        {"screen sltiu: -53 + 53 = 0 < 426", ws_widen_screen_sltiu(0xFFCB, 320), 1},
        {"screen sltiu: -54 wraps above", ws_widen_screen_sltiu(0xFFCA, 320), 0},
        {"xclip load", ws_widen_xclip_load(320), 0x7FFFFFFF},
        {"clip edge 0", ws_widen_clip_edge_x(0, 320), -53},
        {"clip edge 320", ws_widen_clip_edge_x(320, 320), 373},
        {"clip edge other", ws_widen_clip_edge_x(100, 320), 100},
        {"clip edge of a configured width", ws_widen_clip_edge_x(256, 256), 309},
        {"x scale 320", ws_widen_x_scale(320), 426},
        {"x scale -320 truncates", ws_widen_x_scale(-321), -427},
        {"depth -5: -240 / 36 rounds away", ws_scale_depth_immediate(-5), -7},
        {"depth 5", ws_scale_depth_immediate(5), 7},
        {"depth 3: 144 / 36 exactly", ws_scale_depth_immediate(3), 4},
        {"plane nx 3000 * 36 / 48", ws_scale_plane_nx(3000), 2250},
        {"plane nx -2 * 36 / 48 = -1.5 rounds away", ws_scale_plane_nx(-2), -2},
        {"signed x bound -160", ws_widen_signed_x_bound(-160), -213},
        {"signed x bound 160", ws_widen_signed_x_bound(160), 213},
        {"signed x bound 0", ws_widen_signed_x_bound(0), 0},
        {"scale operand 1000 at 160", ws_scale_operand(1000, 160), 1331},
        {"scale operand saturates", ws_scale_operand(INT32_MAX - 5, 160), INT32_MAX},
        {"scale operand saturates low", ws_scale_operand(INT32_MIN + 5, 160), INT32_MIN},
        {"scale operand without extent", ws_scale_operand(1000, 0), 1000},
        {"masked reject not taken", ws_masked_reject_taken(0x100, 0xFF), 0},
        {"masked reject taken", ws_masked_reject_taken(0x101, 0xFF), 1},
        {"keep", ws_keep_result(0, 1), 1},
        {"keep 0", ws_keep_result(1, 0), 0},
        {"backdrop x 0", ws_adjust_backdrop_x(0), 40},
        {"backdrop x 320", ws_adjust_backdrop_x(320), 280},
        {"backdrop x 160", ws_adjust_backdrop_x(160), 160},
        {"site angle 512", ws_widen_site_angle(512), 604},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(WsSites, NegativeMarginIsUsedOnlyByTheFormsThatCompare) {
    // Two margins are in play from here on: ws_get_margin keeps the negative value, while
    // ws_get_site_margin stops at 0. The checks below show which one a transform uses.
    ws_configure(1, 1, 0, false, 1);   // narrower than 4:3
    const i32 m = ws_get_margin();
    ASSERT_LT(m, 0);
    EXPECT_EQ(ws_get_site_margin(), 0);
    EXPECT_EQ(ws_widen_slti(320 + m, 320), 0);
    EXPECT_EQ(ws_widen_slti(319 + m, 320), 1);
    // The threshold is -m, which is positive here, so even a value of zero or more is taken as
    // left of the picture. With m = -40, for instance, 39 is taken and 40 is not.
    EXPECT_EQ(ws_widen_bltz(-m - 1), 1);
    EXPECT_EQ(ws_widen_signed_x_bound(160), 160 + m);
    EXPECT_EQ(ws_widen_bgez(-1), 0);
    // A margin of 0 or less leaves the load alone; the huge bound seen at 16:9 is given only when
    // there is something to widen.
    EXPECT_EQ(ws_widen_xclip_load(5), 5);
    EXPECT_EQ(ws_widen_clip_edge_x(0, 320), 0);
    EXPECT_EQ(ws_masked_reject_taken(0x100, 0xFF), 1);
}

TEST_F(WsSites, BackdropXOnANativeWideFrame) {
    ws_configure(16, 9, 0, false, 2);
    ASSERT_EQ(ws_get_nw_extra(), 53);
    // In mode 2 the edges move outward by the extra 53 columns, where mode 1 pulls them inward to
    // 40 and 280. The centre at 160 stays put in both.
    EXPECT_EQ(ws_adjust_backdrop_x(0), -53);
    EXPECT_EQ(ws_adjust_backdrop_x(320), 373);
    EXPECT_EQ(ws_adjust_backdrop_x(160), 160);
    ws_set_auto_screen(false, true);
    EXPECT_TRUE(ws_is_auto_backdrop_active());
    // The switch set above stays on; only the mode changes. So the answer depends on both and must
    // be asked for again after a reconfiguration.
    ws_configure(16, 9, 0, false, 1);
    EXPECT_FALSE(ws_is_auto_backdrop_active()) << "not a native-wide frame";
}

TEST_F(WsSites, SplitWidthWidensOnlyAShownHalfInModeOne) {
    ws_configure(16, 9, 0, false, 1);
    EXPECT_EQ(ws_widen_split_width(160), 160) << "split off";
    ws_set_split_view(true, 0);
    // Switching the split on is not enough. Both halves must be noted as drawn, and the ageing
    // step must then run, before the split counts as shown.
    gpu_note_split_half_drawn(0);
    gpu_note_split_half_drawn(1);
    gpu_age_split_view();
    EXPECT_EQ(ws_widen_split_width(160), 214) << "ceil(160 * 4 / 3) for half of the 320 display";
    EXPECT_EQ(ws_widen_split_width(100), 100) << "not half the display";
    EXPECT_EQ(ws_widen_split_width(0), 0);
    // Forgets the drawn halves but leaves the split option on, so 160 comes back unwidened for
    // that reason alone.
    gpu_reset_split_view();
    EXPECT_EQ(ws_widen_split_width(160), 160) << "halves not drawn lately";
}

// In mode 2 with a split half shown, the plane normal's x follows the half
// into its widened width (half / widened), not the whole picture's ratio.
TEST_F(WsSites, PlaneNormalInASplitHalfScalesByTheHalfsWidening) {
    ws_configure(16, 9, 0, false, 2);
    ASSERT_GT(ws_get_margin(), 0);
    EXPECT_EQ(ws_scale_plane_nx(4260), 3195) << "whole picture: 4260 * 36 / 48";
    ws_set_split_view(true, 0);
    gpu_note_split_half_drawn(0);
    gpu_note_split_half_drawn(1);
    gpu_age_split_view();
    i32 half = 0, widened = 0;
    // The outputs the caller doesn't want may be null, as the first and last are here. The two
    // widths are asserted first because the expected normals below are computed from them.
    ASSERT_TRUE(ws_get_split_geometry(nullptr, &half, &widened, nullptr));
    ASSERT_EQ(half, 160);
    ASSERT_EQ(widened, 426);
    EXPECT_EQ(ws_scale_plane_nx(4260), 1600) << "4260 * 160 / 426";
    EXPECT_EQ(ws_scale_plane_nx(-4261), -1600) << "-1600.4 rounds to the nearest";
    EXPECT_EQ(ws_scale_plane_nx(639), 240) << "239.99 rounds up";
}

// Keyed tables match address and instruction word, in their given order.
TEST_F(WsSites, KeyedSitesMatchAddressAndWord) {
    ws_configure(16, 9, 0, false, 1);
    const u32 addr[] = {0x80030000, 0xA0030004}, bne[] = {BNE_T0, BNE_T0}, mask[] = {0x00FF, 0xFF00};
    // The last argument of the lookups that follow is the plain branch result, which comes back
    // unchanged when no site matches.
    ws_set_masked_reject_sites(addr, bne, mask, 2);
    EXPECT_EQ(ws_eval_masked_reject(0x00030000, BNE_T0, 0x0100, 1), 0) << "widened: 0x100 & 0xFF";
    // The second entry's mask 0xFF00 keeps bit 8 of 0x0100, so the branch is taken although the
    // plain result passed in is 0. The first entry's mask would have given 0.
    EXPECT_EQ(ws_eval_masked_reject(0x80030004, BNE_T0, 0x0100, 0), 1);
    EXPECT_EQ(ws_eval_masked_reject(0x80030000, BNE_T0 + 1, 0x0100, 1), 1) << "another word: no site";
    EXPECT_EQ(ws_eval_masked_reject(0x80030008, BNE_T0, 0x0100, 0), 0);

    const u32 keep_word[] = {SLT_T1, SLTU_T1}, results[] = {1, 7};
    ws_set_keep_sites(addr, keep_word, results, 2);
    i32 out = 0;
    EXPECT_TRUE(ws_eval_keep_site(0x80030000, SLT_T1, 0, &out));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(ws_eval_keep_site(0x80030004, SLTU_T1, 0, &out));
    EXPECT_EQ(out, 1) << "a result is stored as 0/1";
    // A marker value: a miss must leave the output untouched, so callers can keep the plain result
    // there. The word asked for belongs to the first address, not to this one.
    out = 9;
    EXPECT_FALSE(ws_eval_keep_site(0x80030004, SLT_T1, 0, &out));
    EXPECT_EQ(out, 9);

    // SLT scales rt (signed), SLTU scales rs (unsigned).
    const u32 scale_word[] = {SLT_T1, SLTU_T1}, operand[] = {1, 0}, extent[] = {160, 160};
    // The operand column picks the register to scale, 1 for rt and 0 for rs, and the extent of 160
    // gives the factor 213 / 160.
    ws_set_scale_sites(addr, scale_word, operand, extent, 2);
    // Arguments are the rs and rt values. rt grows from 160 to 213, which turns the plain 200 <
    // 160 from false to true.
    EXPECT_TRUE(ws_eval_scale_site(0x80030000, SLT_T1, 200, 160, &out));
    EXPECT_EQ(out, 1) << "200 < 213";
    EXPECT_TRUE(ws_eval_scale_site(0x80030000, SLT_T1, (u32)-300, (u32)-160, &out));
    EXPECT_EQ(out, 1) << "-300 < -213 signed";
    // Here rs grows instead: 160 becomes 213, so the plain 160 < 200 turns from true to false.
    EXPECT_TRUE(ws_eval_scale_site(0x80030004, SLTU_T1, 160, 200, &out));
    EXPECT_EQ(out, 0) << "213 < 200 fails";
    EXPECT_TRUE(ws_eval_scale_site(0x80030004, SLTU_T1, 1, (u32)-1, &out));
    EXPECT_EQ(out, 1) << "unsigned compare";

    const u32 angle_addr[] = {0x80030010}, angle_word[] = {itype(0x09, 0, 9, 512)};
    // The key is an ADDIU from register zero, so the angle to widen is the immediate held in the
    // word itself, 512.
    ws_set_angle_sites(angle_addr, angle_word, 1);
    out = 0;
    EXPECT_TRUE(ws_eval_angle_site(0x80030010, angle_word[0], &out));
    EXPECT_EQ(out, 604);
    EXPECT_FALSE(ws_eval_angle_site(0x80030010, itype(0x09, 0, 9, 513), &out));
    WsAngleSiteStats st;
    ws_get_angle_site_stats(&st);
    // The lookup with 513 missed and is not counted.
    EXPECT_EQ(st.calls, 1u);
    EXPECT_EQ(st.largest_out, 604);

    const u32 sx_addr[] = {0x80030020}, sx_word[] = {itype(0x0F, 0, 9, 0x0140)};
    // The word is a LUI of 0x0140, which puts 320 in the upper half of the register. As in the
    // other keyed tables, the segment bits of the address don't matter but the word must match
    // exactly.
    ws_set_signed_x_bounds(sx_addr, sx_word, 1);
    EXPECT_TRUE(ws_is_signed_x_bound_site(0xA0030020, sx_word[0]));
    EXPECT_FALSE(ws_is_signed_x_bound_site(0x80030020, sx_word[0] + 1));
}

TEST(WsWidenAngle, Cases) {
    struct Case {
        i32 angle, margin, want;
    };
    // A full turn is 4096, so 512 is 45 degrees. The tangent is scaled by (160 + margin) / 160: a
    // margin of 80 gives 1.5, and atan(1.5) is 56.3 degrees, or 641. Results are rounded to the
    // nearest unit and stay at or below 1023, one short of a right angle. An angle outside the
    // quarter turn, such as 2000 or -1, also gives 1023, and a margin of 0 or less changes
    // nothing.
    const Case cases[] = {
        {512, 80, 641}, {512, 0, 512}, {512, -10, 512}, {0, 80, 0},   {2000, 80, 1023},
        {-1, 80, 1023}, {1, 80, 1},    {2, 80, 3},       {1023, 80, 1023}, {1000, 200, 1013},
    };
    for (const Case& c : cases) EXPECT_EQ(ws_widen_angle(c.angle, c.margin), c.want) << c.angle << " m " << c.margin;
}

}  // namespace
