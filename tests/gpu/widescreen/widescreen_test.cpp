// The widescreen engine: ratios and margins per mode and aspect, the guard
// clamps, game mode, the native-4:3 frame decision frame by frame, the
// split geometry, the wide target selection and the resets.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bus/memory.h"
#include "devices/pgxp.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/widescreen/ws_state.h"
#include "tests/gpu/gpu_test_util.h"
#include "platform/env.h"

namespace {

// The frame clock, off-screen evidence and MDEC recency the decisions see.
u32 g_now = 100;
// Starts as WS_FRAME_NEVER, so the frame decisions find no off-screen polygons until a test puts a
// frame number here.
u32 g_offscreen = WS_FRAME_NEVER;
bool g_mdec = false;
// The lambdas capture nothing and read the globals when called, so a test moves the clock or the
// evidence by plain assignment and the next query sees it.
const WsFrameSources k_fake_sources = {
    [] { return g_now; },
    [](GpuFrameEvidence* out) { *out = GpuFrameEvidence{WS_FRAME_NEVER, false, g_offscreen, 0}; },
    [](u32) { return g_mdec; },
};

constexpr u32 STATE_ADDR = 0x80001000;   // a guest word the state tests read

// GP1 display set-up: resolution (hres1 bits, 368 with hres2), enable.
void show_display(u32 mode_word, u32 x = 0, u32 y = 0) {
    // The low two bits choose the width (0 to 3 give 256, 320, 512 and 640) and bit 4 the 24-bit
    // depth. The start address keeps x in the low 10 bits and y above them, so (320, 0) goes out
    // as 0x05000140. Switching the display on comes last and also ends a blanking left by an
    // earlier table row.
    gpu_write_gp1(0x08000000 | mode_word);
    gpu_write_gp1(0x05000000 | (y << 10) | x);
    gpu_write_gp1(0x03000000);   // display on
}

// The engine's settings outlive a test, so both SetUp and TearDown come here: one to start from
// known values, the other to leave nothing behind for the next fixture. Address 0 with no values
// turns a state-word rule off. A test that uses another setter needs its neutral value added here.
void defaults() {
    ws_set_auto_ui_squash(false);
    ws_set_full_2d(false);
    ws_set_gte_game_mode(false);
    ws_set_precise_nclip(false);
    ws_set_gameplay_state(0, nullptr, 0);
    ws_set_guard_pixels(0);
    ws_set_activation_guard_pixels(0);
    ws_set_split_native_wide(false);
    ws_set_local_viewport_state(0, nullptr, 0);
    ws_set_pass_gate(false);
    ws_set_split_view(false, 0);
    ws_configure(4, 3, 0, false, 0);
}

class Widescreen : public GpuTest {
  protected:
    void SetUp() override {
        GpuTest::SetUp();
        // Each test starts again at frame 100, so marks and verdicts stored by an earlier test
        // would look current. That is why the frame history and the movie verdict are reset below,
        // once the fake clock is in place.
        g_now = 100, g_offscreen = WS_FRAME_NEVER, g_mdec = false;
        ws_set_frame_sources(&k_fake_sources);
        defaults();
        ws_reset_frame_history();
        ws_reset_movie_verdict();
        mem_write32(STATE_ADDR, 0);
        show_display(1);   // 320 columns at (0, 0)
    }
    void TearDown() override {
        defaults();
        ws_set_frame_sources(nullptr);
        GpuTest::TearDown();
    }
    // Noting a half only flags it for the running frame; the age step turns the flags into age 0.
    // Each further gpu_age_split_view() then makes both halves one frame older.
    static void both_halves_drawn() {
        gpu_note_split_half_drawn(0);
        gpu_note_split_half_drawn(1);
        gpu_age_split_view();
    }
};

}  // namespace

// The squash is the aspect divided by 4:3 in lowest terms: 16:9 gives 48/36 = 4/3, 21:9 gives
// 63/36 = 7/4 and 1:1 gives 3/4. Modes 0 and 2 report 1/1, since they do not squash.
TEST_F(Widescreen, RatiosMarginsAndWidthsByModeAndAspect) {
    struct Case {
        const char* what;
        i32 w, h, mode;
        u32 hres;          // GP1(08) resolution bits
        bool game;         // full_2d keeps every frame in game mode
        i32 guard, activation;
        // margin contains the guard pixels; site_margin adds the activation guard on top and stays
        // at 0 where the margin is negative. extra is the surface's own growth per side, without
        // guards, and render_width is the view plus extra_total.
        i32 num, den, margin, site_margin, extra, render_width, extra_total;
    };
    // The margins without guards agree with (view * (num - den) + den) / (2 * den) on the aspect's
    // ratio, truncated towards zero: 320 at 4/3 gives 323 / 6 = 53, 640 gives 643 / 6 = 107, and
    // 320 at 3/4 gives -316 / 8 = -39. With guards 10 and 5 the first becomes 63, and 68 for the
    // sites.
    const Case cases[] = {
        {"4:3 off", 4, 3, 0, 1, true, 0, 0, 1, 1, 0, 0, 0, 320, 0},
        {"4:3 squash", 4, 3, 1, 1, true, 0, 0, 1, 1, 0, 0, 0, 320, 0},
        {"4:3 native wide", 4, 3, 2, 1, true, 0, 0, 1, 1, 0, 0, 0, 320, 0},
        {"16:9 off", 16, 9, 0, 1, true, 0, 0, 1, 1, 0, 0, 0, 320, 0},
        {"16:9 squash", 16, 9, 1, 1, true, 0, 0, 4, 3, 53, 53, 0, 320, 0},
        {"16:9 squash with guards", 16, 9, 1, 1, true, 10, 5, 4, 3, 63, 68, 0, 320, 0},
        {"21:9 squash", 21, 9, 1, 1, true, 0, 0, 7, 4, 120, 120, 0, 320, 0},
        {"16:9 squash outside game mode", 16, 9, 1, 1, false, 0, 0, 4, 3, 0, 0, 0, 320, 0},
        {"narrower than 4:3", 1, 1, 1, 1, true, 0, 0, 3, 4, -39, 0, 0, 320, 0},
        {"16:9 native wide, 320", 16, 9, 2, 1, true, 0, 0, 1, 1, 53, 53, 53, 426, 106},
        {"16:9 native wide, 640", 16, 9, 2, 3, true, 0, 0, 1, 1, 107, 107, 107, 854, 214},
        {"21:9 native wide, 320", 21, 9, 2, 1, true, 0, 0, 1, 1, 120, 120, 120, 560, 240},
        {"16:9 native wide with guard", 16, 9, 2, 1, true, 4, 0, 1, 1, 57, 57, 53, 426, 106},
        {"zero aspect is 4:3", 0, -2, 1, 1, true, 0, 0, 1, 1, 0, 0, 0, 320, 0},
    };
    // Every row writes each setting it depends on, because the values of the row before are still
    // in force. The clock stands still at frame 100 throughout.
    for (const Case& c : cases) {
        show_display(c.hres);
        ws_set_full_2d(c.game);
        ws_set_guard_pixels(c.guard);
        ws_set_activation_guard_pixels(c.activation);
        ws_configure(c.w, c.h, 0, false, c.mode);
        const WsSettings& s = ws_settings();
        EXPECT_EQ(s.squash_num, c.num) << c.what;
        EXPECT_EQ(s.squash_den, c.den) << c.what;
        EXPECT_EQ(ws_get_margin(), c.margin) << c.what;
        EXPECT_EQ(ws_get_site_margin(), c.site_margin) << c.what;
        EXPECT_EQ(ws_get_nw_extra(), c.extra) << c.what;
        EXPECT_EQ(ws_get_render_width(), c.render_width) << c.what;
        EXPECT_EQ(ws_get_nw_extra_total(), c.extra_total) << c.what;
        // The gate overrides a margin without changing the settings behind it. It has to be opened
        // again before the next row, which would otherwise read 0 for both margins.
        ws_set_pass_gate(true);
        EXPECT_EQ(ws_get_margin(), 0) << c.what << ": the pass gate closes every margin";
        EXPECT_EQ(ws_get_site_margin(), 0) << c.what;
        ws_set_pass_gate(false);
    }
}

// Mode 2 widens the cull sites on every frame; only the surface falls back.
TEST_F(Widescreen, NativeFourThreeFrameInNativeWideKeepsTheMargin) {
    ws_configure(16, 9, 0, false, 2);
    ASSERT_TRUE(ws_is_native_43_frame()) << "outside game mode";
    EXPECT_EQ(ws_get_margin(), 53);
    // The extra per side still says 53 while the total is 0, so the two are not interchangeable:
    // the total follows the frame decision, and the render width is built from it (320 + 0).
    EXPECT_EQ(ws_get_nw_extra(), 53);
    EXPECT_EQ(ws_get_nw_extra_total(), 0);
    EXPECT_EQ(ws_get_render_width(), 320);
    EXPECT_FALSE(ws_is_native_wide_frame());
}

TEST_F(Widescreen, SettingsAreClampedAndMasked) {
    struct Case {
        i32 given, stored;
    };
    // Both guards are held to 0..256. The row at exactly 256 shows that the upper limit itself is
    // allowed, and 17 that values inside the range pass unchanged.
    for (const Case c : {Case{300, 256}, Case{-5, 0}, Case{256, 256}, Case{17, 17}}) {
        ws_set_guard_pixels(c.given);
        ws_set_activation_guard_pixels(c.given);
        EXPECT_EQ(ws_settings().guard_pixels, c.stored) << c.given;
        EXPECT_EQ(ws_settings().activation_guard_pixels, c.stored) << c.given;
    }
    // The two addresses name physical memory through different segments, cached and uncached. With
    // the segment bits gone they compare as plain offsets, so a range can be matched whichever
    // segment a packet address uses.
    ws_set_nw_left_hud_packet_range(0x80012340, 0xA0012380);
    EXPECT_EQ(ws_settings().nw_left_hud_packet_lo, 0x00012340u);
    EXPECT_EQ(ws_settings().nw_left_hud_packet_hi, 0x00012380u);
    // Seventeen values keep sixteen; the last one is dropped.
    std::vector<u32> values(17);
    for (u32 i = 0; i < 17; ++i) values[i] = i + 1;
    ws_set_gameplay_state(STATE_ADDR, values.data(), 17);
    // The word is read from guest memory on each query: changing it flips the answer within the
    // same frame, without another setter call. The values are 1 to 17, so 16 is the last one kept.
    mem_write32(STATE_ADDR, 16);
    EXPECT_TRUE(ws_is_game_mode());
    mem_write32(STATE_ADDR, 17);
    EXPECT_FALSE(ws_is_game_mode());
}

// The rules run from strongest to weakest: a split picture that is up, then the gameplay word,
// then full_2d, recent GTE vertices or a sprite tag. A configured gameplay word ends the search
// either way, so a mismatch gives false even with full_2d set and a tag in this very frame.
TEST_F(Widescreen, GameModeRulesInOrder) {
    const u32 gameplay[] = {7, 9};
    const u32 viewport[] = {3};
    struct Case {
        const char* what;
        bool split, viewport_state;   // split view with native wide; a local-viewport word
        u32 viewport_word;
        bool gameplay_state;
        u32 gameplay_word;
        bool full_2d, gte;
        i32 vertices;          // GTE vertices noted ...
        u32 vertices_ago;      // ... this many frames ago
        u32 tag_ago;           // sprite tag this many frames ago (0xFFFF: never)
        bool want;
    };
    // Rows come in pairs around a limit: GTE vertices count for 45 frames and not for 46, a sprite
    // tag for 2 and not for 3, and three vertices, one triangle, are the least that counts as 3D.
    // The last rows give the split picture a state word; when that differs, the split rule steps
    // aside and the gameplay word decides.
    const Case cases[] = {
        {"nothing", false, false, 0, false, 0, false, false, 0, 0, 0xFFFF, false},
        {"gameplay word matches", false, false, 0, true, 9, false, false, 0, 0, 0xFFFF, true},
        {"gameplay word differs, full_2d ignored", false, false, 0, true, 8, true, false, 0, 0, 0, false},
        {"full_2d", false, false, 0, false, 0, true, false, 0, 0, 0xFFFF, true},
        {"GTE 3D 45 frames ago", false, false, 0, false, 0, false, true, 3, 45, 0xFFFF, true},
        {"GTE 3D 46 frames ago", false, false, 0, false, 0, false, true, 3, 46, 0xFFFF, false},
        {"two GTE vertices are not 3D", false, false, 0, false, 0, false, true, 2, 0, 0xFFFF, false},
        {"GTE 3D without gte_game_mode", false, false, 0, false, 0, false, false, 3, 0, 0xFFFF, false},
        {"sprite tag 2 frames ago", false, false, 0, false, 0, false, false, 0, 0, 2, true},
        {"sprite tag 3 frames ago", false, false, 0, false, 0, false, false, 0, 0, 3, false},
        {"split picture up beats the gameplay word", true, false, 0, true, 8, false, false, 0, 0, 0xFFFF, true},
        {"split with its state word", true, true, 3, true, 8, false, false, 0, 0, 0xFFFF, true},
        {"split state word differs: gameplay decides", true, true, 4, true, 9, false, false, 0, 0, 0xFFFF, true},
        {"split state word differs: gameplay says no", true, true, 4, true, 8, false, false, 0, 0, 0xFFFF, false},
    };
    // The next guest word, so that the viewport and gameplay rules can match or differ
    // independently.
    constexpr u32 VIEWPORT_ADDR = STATE_ADDR + 4;
    for (const Case& c : cases) {
        ws_reset_frame_history();
        ws_configure(16, 9, 0, false, 2);
        ws_set_split_native_wide(c.split);
        ws_set_split_view(c.split, 0);
        // Done for the rows without a split view as well: halves that were drawn must not make a
        // game frame by themselves.
        both_halves_drawn();
        ws_set_local_viewport_state(c.viewport_state ? VIEWPORT_ADDR : 0, c.viewport_state ? viewport : nullptr, 1);
        mem_write32(VIEWPORT_ADDR, c.viewport_word);
        // The values are passed even when the address is 0. Address 0 alone switches the rule off,
        // or the full_2d row would end at the gameplay word and give false.
        ws_set_gameplay_state(c.gameplay_state ? STATE_ADDR : 0, gameplay, 2);
        mem_write32(STATE_ADDR, c.gameplay_word);
        ws_set_full_2d(c.full_2d);
        ws_set_gte_game_mode(c.gte);
        // The clock is moved back to place each mark and then set to 1000 for the query: vertices
        // 45 frames ago are noted at frame 955. The marks of the previous row are gone, since the
        // history was reset at the top of the loop.
        g_now = 1000 - c.vertices_ago;
        if (c.vertices) ws_note_gte_vertices(c.vertices);
        // For 0xFFFF the subtraction wraps around, which does no harm: no tag is noted then and
        // the clock is set again before the query.
        g_now = 1000 - c.tag_ago;
        if (c.tag_ago != 0xFFFF) ws_note_sprite_tag();
        g_now = 1000;
        EXPECT_EQ(ws_is_game_mode(), c.want) << c.what;
    }
}

// PSX_WS_FORCE_2D is read once per run, so each value gets a fresh process.
TEST(WidescreenForce2d, OnOnlyForALeadingOneAndReadOnce) {
    // In this style googletest starts the test program anew for each death test, so the child has
    // not read the variable yet. A plain fork would inherit whatever the parent had already
    // stored.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;   // null: unset
        bool on;
    };
    const Case cases[] = {{"1", true}, {"1yes", true}, {"0", false}, {"y", false}, {"", false}, {nullptr, false}};
    for (const Case& c : cases) {
        // The variable is removed explicitly for the unset case, because the test program may have
        // been started with it set. The probe has to end in exit(): EXPECT_EXIT fails when the
        // statement simply returns.
        auto probe = [&c] {
            if (c.value) env_set("PSX_WS_FORCE_2D", c.value);
            else env_unset("PSX_WS_FORCE_2D");
            const bool first = ws_is_game_mode();
            // The opposite value is written after the first query. Code 0 needs both answers to
            // equal the expected one, so a second read of the environment would show up as exit
            // code 1.
            env_set("PSX_WS_FORCE_2D", c.on ? "0" : "1");   // too late: already read
            std::exit(first == c.on && ws_is_game_mode() == c.on ? 0 : 1);
        };
        EXPECT_EXIT(probe(), testing::ExitedWithCode(0), "") << (c.value ? c.value : "(unset)");
    }
}

// One game-mode run of frames: each row moves the clock and the evidence,
// then asks once. Game mode comes from the gameplay word so that only the
// latch and the movie test decide.
TEST_F(Widescreen, NativeFourThreeLatchFrameByFrame) {
    const u32 in_game[] = {1};
    ws_set_gameplay_state(STATE_ADDR, in_game, 1);
    mem_write32(STATE_ADDR, 1);
    ws_configure(16, 9, 0, false, 1);
    struct Row {
        const char* what;
        u32 now;
        u32 offscreen;     // last off-screen polygon frame
        i32 vertices;      // GTE vertices noted in this frame
        bool mdec, in_game;
        bool want_43;
    };
    constexpr u32 N = WS_FRAME_NEVER;
    // Off-screen evidence counts for 6 frames and each query that finds it renews the latch.
    // Evidence at 201 is last found at 207; the latch then holds through 213 and is over at 214, 7
    // frames later. World 3D counts for 2 frames in the same way: vertices at 226 renew it at 228,
    // so it still holds at 234 and has ended at 235.
    const Row rows[] = {
        {"no 3D evidence: 2D screen", 200, N, 0, false, true, true},
        {"off-screen polygons latch", 201, 201, 0, false, true, false},
        {"6 frames after the evidence", 207, 201, 0, false, true, false},
        {"7 frames after: the 7-frame hold from the last latch", 208, 201, 0, false, true, false},
        {"hold ends 7 frames after the last evidence frame", 214, 201, 0, false, true, true},
        {"latched again", 220, 220, 0, false, true, false},
        {"world 3D", 226, 220, 48, false, true, false},
        {"world 3D 2 frames ago renews the hold", 228, 220, 0, false, true, false},
        {"6 frames after the renewal", 234, 220, 0, false, true, false},
        {"7 frames after the renewal", 235, 220, 0, false, true, true},
        {"latched", 240, 240, 0, false, true, false},
        {"a movie decode makes it 4:3", 241, 240, 0, true, true, true},
        {"movie over", 242, 240, 0, false, true, false},
        {"clock goes back: the latch is dropped", 230, N, 0, false, true, true},
        {"latched", 250, 250, 0, false, true, false},
        {"leaving game mode clears the latch", 251, N, 0, false, false, true},
        {"back in game mode, nothing latched", 252, N, 0, false, true, true},
    };
    // The rows form one history and cannot be reordered. For example, 252 comes only 2 frames
    // after the latch of 250, well inside the hold; it is 4:3 because the row between them left
    // game mode.
    for (const Row& r : rows) {
        g_now = r.now, g_offscreen = r.offscreen, g_mdec = r.mdec;
        mem_write32(STATE_ADDR, r.in_game ? 1 : 0);
        // The vertices must be noted after the clock has moved, as they are counted for the
        // current frame, and before the query that should find them.
        if (r.vertices) ws_note_gte_vertices(r.vertices);
        EXPECT_EQ(ws_is_native_43_frame(), r.want_43) << r.what << " (frame " << r.now << ")";
        EXPECT_EQ(ws_get_margin(), r.want_43 ? 0 : 53) << r.what;
    }
}

TEST_F(Widescreen, MovieVerdictOncePerFrame) {
    ws_set_full_2d(true);   // game mode, and no latch: only the movie test decides
    ws_configure(16, 9, 0, false, 2);
    EXPECT_FALSE(ws_is_native_43_frame());
    // The source changes but the frame does not. The verdict stored by the first query is used
    // until the clock moves, so one frame cannot be judged both wide and 4:3 by the movie test.
    g_mdec = true;
    EXPECT_FALSE(ws_is_native_43_frame()) << "the verdict of this frame stands";
    ++g_now;
    EXPECT_TRUE(ws_is_native_43_frame()) << "a recent MDEC decode";
    g_mdec = false;
    ++g_now;
    EXPECT_FALSE(ws_is_native_43_frame());
    gpu_write_gp1(0x08000000 | 0x10 | 1);   // 24-bit display
    ++g_now;
    EXPECT_TRUE(ws_is_native_43_frame()) << "a 24-bit display";
    EXPECT_EQ(ws_get_nw_extra_total(), 0);
    // The clock is not moved here, so the stored verdict of this frame still says movie. The
    // answer is false all the same: the mode is considered before that verdict.
    ws_configure(16, 9, 0, false, 0);
    EXPECT_FALSE(ws_is_native_43_frame()) << "mode 0 never decides 4:3";
}

// Vertices are summed per frame, and the status reports the total of the frame before the current
// one: 1 + 3 = 4 for frame 301, asked in 302. Frame 300 has 48 and counts as world 3D, but 301
// breaks the sequence.
TEST_F(Widescreen, VertexNotesAndStatus) {
    ws_set_gte_game_mode(true);
    ws_configure(16, 9, 0, false, 1);
    g_now = 300;
    for (int i = 0; i < 16; ++i) ws_note_gte_vertices(3);   // 48: world 3D
    g_now = 301;
    ws_note_gte_vertices(1);
    ws_note_gte_vertices(3);
    g_now = 302;
    WsStatus st;
    ws_get_status(&st);
    EXPECT_EQ(st.gte_vertices_prev_frame, 4);
    EXPECT_EQ(st.world3d_run_frame, WS_FRAME_NEVER) << "one world frame is no run";
    // Two neighbouring frames with 16 * 3 = 48 vertices each make a run, and its frame is the
    // later one, 304. The previous-frame total is then 48 from frame 303, not a sum over both.
    g_now = 303;
    for (int i = 0; i < 16; ++i) ws_note_gte_vertices(3);
    g_now = 304;
    for (int i = 0; i < 16; ++i) ws_note_gte_vertices(3);
    ws_get_status(&st);
    EXPECT_EQ(st.world3d_run_frame, 304u);
    EXPECT_EQ(st.gte_vertices_prev_frame, 48);
    EXPECT_EQ(st.configured, 1);
    EXPECT_EQ(st.game_mode, 1);
    EXPECT_EQ(st.squash_num, 4);
    EXPECT_EQ(st.squash_den, 3);
    EXPECT_EQ(st.mode, 1);
    EXPECT_EQ(st.frame_counter, 304u);
    EXPECT_EQ(st.backdrop_gap_current, 0);
    // A null result pointer is accepted and must not be written through.
    ws_get_status(nullptr);
}

TEST_F(Widescreen, DisplayDescription) {
    struct Case {
        const char* what;
        u32 mode_word;        // GP1(08)
        u32 x1, x2, y1, y2;   // GP1(06), GP1(07)
        i32 width, height, frame_lines, crop_top, crop_skip, offset_y;
    };
    const Case cases[] = {
        {"256 default width", 0, 600, 600, 16, 256, 256, 240, 240, 0, 0, 0},
        {"320 default width", 1, 700, 500, 16, 256, 320, 240, 240, 0, 0, 0},
        {"512 default width", 2, 0, 0, 16, 256, 512, 240, 240, 0, 0, 0},
        {"640 default width", 3, 0, 0, 16, 256, 640, 240, 240, 0, 0, 0},
        {"368 default width", 0x40, 0, 0, 16, 256, 368, 240, 240, 0, 0, 0},
        {"range: 2560 / 8 + 2, down to 4", 1, 512, 3072, 16, 256, 320, 240, 240, 0, 0, 0},
        {"tiny range reports 4", 1, 512, 513, 16, 256, 4, 240, 240, 0, 0, 0},
        {"wide range capped at 640", 3, 0, 4000, 16, 256, 640, 240, 240, 0, 0, 0},
        {"no lines: 240", 1, 512, 3072, 100, 100, 320, 240, 240, 0, 0, 0},
        {"no lines on PAL: 240", 1 | 8, 512, 3072, 300, 20, 320, 240, 240, 0, 0, 0},
        {"PAL full range", 1 | 8, 512, 3072, 20, 308, 320, 288, 288, 0, 0, 1},
        {"interlaced 480 lines", 1 | 4, 512, 3072, 16, 256, 320, 480, 480, 0, 0, 0},
        {"shifted window", 1, 512, 3072, 40, 250, 320, 210, 210, 0, 0, 9},
        {"24-bit crop below the top", 1 | 0x10, 512, 3072, 40, 280, 320, 216, 240, 24, 0, 12},
        {"24-bit start above the first line", 1 | 0x10, 512, 3072, 10, 250, 320, 234, 240, 0, 6, -3},
        {"24-bit interlaced", 1 | 0x10 | 4, 512, 3072, 40, 280, 320, 432, 480, 48, 0, 24},
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x08000000 | c.mode_word);
        // Both range registers hold the start in the low bits and the end above it, at bit 12 for
        // x and bit 10 for y. All rows write both ranges, so the order of the rows does not
        // matter.
        gpu_write_gp1(0x06000000 | c.x2 << 12 | c.x1);
        gpu_write_gp1(0x07000000 | c.y2 << 10 | c.y1);
        gpu_write_gp1(0x05000000 | 5 << 10 | 64);
        GpuDisplayInfo d;
        // The return value is the height of the whole frame, not of the picture in it: the cropped
        // 24-bit row has height 216 but returns 240.
        EXPECT_EQ(gpu_get_display_info(&d), c.frame_lines) << c.what;
        EXPECT_EQ(d.display_x, 64) << c.what;
        EXPECT_EQ(d.display_y, 5) << c.what;
        EXPECT_EQ(d.width, c.width) << c.what;
        EXPECT_EQ(d.height, c.height) << c.what;
        EXPECT_EQ(d.frame_lines, c.frame_lines) << c.what;
        EXPECT_EQ(d.crop_top, c.crop_top) << c.what;
        EXPECT_EQ(d.crop_skip, c.crop_skip) << c.what;
        EXPECT_EQ(d.screen_offset_y, c.offset_y) << c.what;
        EXPECT_EQ(d.depth24, (c.mode_word & 0x10) ? 1 : 0) << c.what;
        EXPECT_EQ(d.disabled, 0) << c.what;
    }
}

// Each half of the 320-column view is 160 wide and is widened to the full 16:9 width of 426, so
// (426 - 160) / 2 = 133 columns are added per side. The split-native-wide switch stays off here,
// as the geometry does not depend on it.
TEST_F(Widescreen, SplitGeometry) {
    const u32 viewport[] = {5};
    struct Case {
        const char* what;
        i32 player;
        u32 mode_word;
        bool blank;
        u32 ages;            // frames both halves have not been drawn since
        u32 viewport_word;   // 5 matches
        bool active;
        i32 origin;
    };
    // The display starts at x 32, so player 1's half begins at 32 + 160 = 192. Halves count as
    // drawn up to age 8. When a condition fails, origin and render width both read 0.
    const Case cases[] = {
        {"left half", 0, 1, false, 0, 5, true, 32},
        {"right half for player 1", 1, 1, false, 0, 5, true, 192},
        {"drawn 8 frames ago", 0, 1, false, 8, 5, true, 32},
        {"drawn 9 frames ago", 0, 1, false, 9, 5, false, 0},
        {"state word differs", 0, 1, false, 0, 6, false, 0},
        {"24-bit display", 0, 1 | 0x10, false, 0, 5, false, 0},
        {"blanked display", 0, 1, true, 0, 5, false, 0},
    };
    for (const Case& c : cases) {
        ws_configure(16, 9, 0, false, 2);
        ws_set_local_viewport_state(STATE_ADDR, viewport, 1);
        mem_write32(STATE_ADDR, c.viewport_word);
        // This comes before the halves are noted, since a change of display size forgets the
        // halves seen in the running frame. It also switches the display on again after the
        // blanked row.
        show_display(c.mode_word, 32);
        if (c.blank) gpu_write_gp1(0x03000001);
        ws_set_split_view(true, c.player);
        both_halves_drawn();
        // both_halves_drawn() has left the age at 0, so this many steps give exactly the age in
        // the row.
        for (u32 i = 0; i < c.ages; ++i) gpu_age_split_view();
        i32 origin = -1, half = -1, widened = -1, extra = -1;
        EXPECT_EQ(ws_get_split_geometry(&origin, &half, &widened, &extra), c.active) << c.what;
        EXPECT_EQ(ws_get_split_origin_x(), c.origin) << c.what;
        EXPECT_EQ(ws_get_split_render_width(), c.active ? 426 : 0) << c.what;
        if (!c.active) continue;
        EXPECT_EQ(half, 160) << c.what;
        EXPECT_EQ(widened, 426) << c.what;
        EXPECT_EQ(extra, 133) << c.what;
        EXPECT_EQ(ws_get_view_width(), 160) << c.what;
        EXPECT_EQ(ws_get_present_view_width(), 160) << c.what;
        EXPECT_EQ(ws_get_render_width(), 426) << c.what;
        EXPECT_EQ(ws_get_nw_extra(), 133) << c.what;
    }
    ws_set_split_view(false, 0);
    // All four results are optional; a caller that only needs to know whether the split is active
    // may pass null.
    EXPECT_FALSE(ws_get_split_geometry(nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ws_get_view_width(), 320);
}

// Each step of the wide target selection, seen from the backend.
TEST_F(Widescreen, WideTargetSelection) {
    gpu_start(&k_recording_full);
    // Each display start is remembered as a buffer, and the latest one is shown. The order
    // therefore matters: swapped, the picture at 320 would be the shown one and the rows below
    // would expect the wrong target.
    show_display(1, 320);   // a second display buffer at x 320 ...
    show_display(1, 0);     // ... and the shown one at 0
    ws_set_full_2d(true);
    struct Case {
        const char* what;
        i32 mode;
        bool split;
        u32 left, top, right, bottom;   // draw area
        std::vector<std::string> want;
    };
    const std::vector<std::string> off = {"set_wide_window 0 0 0 0", "end_wide_target"};
    // The split rows use player 1, whose half is columns 160..319. Area 100..200 reaches into it
    // and draws wide with origin 160; area 0..100 does not. The surface is configured even when
    // the target is then ended. Without a split, touching the display with one corner is enough,
    // as 300..700 by 200..300 does.
    const Case cases[] = {
        {"not native wide", 1, false, 0, 0, 319, 239, off},
        {"split half drawn", 2, true, 100, 0, 200, 239, {"configure_wide_surface 426 133", "begin_wide_target 160"}},
        {"split, area off the shown half", 2, true, 0, 0, 100, 239, {"configure_wide_surface 426 133", "end_wide_target"}},
        {"area over the display", 2, false, 300, 200, 700, 300, {"configure_wide_surface 426 53", "begin_wide_target 0"}},
        {"area below the display", 2, false, 1, 240, 319, 479, {"configure_wide_surface 426 53", "end_wide_target"}},
        {"area on a known buffer", 2, false, 320, 0, 639, 239, {"configure_wide_surface 426 53", "begin_wide_target 320"}},
        {"area elsewhere", 2, false, 640, 0, 959, 239, {"configure_wide_surface 426 53", "end_wide_target"}},
    };
    for (const Case& c : cases) {
        ws_configure(16, 9, 0, false, c.mode);
        ws_set_split_native_wide(c.split);
        ws_set_split_view(c.split, 1);
        both_halves_drawn();
        // The log is cleared after the draw-area commands, so that only the calls made by the
        // explicit update below are compared.
        gp0({0xE3000000 | c.top << 10 | c.left, 0xE4000000 | c.bottom << 10 | c.right});
        call_log().clear();
        ws_update_wide_target();
        EXPECT_EQ(calls_matching({"configure_wide", "set_wide", "begin_wide", "end_wide"}), c.want) << c.what;
    }
}

// The software backend draws a native-wide frame into the surface the
// selection picked: 320 columns plus 53 on each side.
TEST_F(Widescreen, SoftwareBackendDrawsIntoTheWideSurface) {
    ws_set_full_2d(true);
    ws_configure(16, 9, 0, false, 2);
    gp0({0xE3000000, 0xE4000000 | 239 << 10 | 319, 0xE5000000});
    gp0({0x600000FF, 0x00100010, 0x00100010});   // red 16x16 rectangle at (16, 16)
    // Room for 1024 x 512 pixels; the dump is told the capacity and reports the real size. The
    // rows are packed at that width, hence 20 * width in the index below.
    std::vector<u32> image(1024 * 512);
    u32 width = 0, height = 0;
    ASSERT_GT(renderer_wide_dump_full(image.data(), (i32)image.size(), &width, &height, 0), 0);
    EXPECT_EQ(width, 426u);
    // Column 73 of the surface is x 20 of the view, because 53 added columns lie to its left. The
    // rectangle spans 16..31, so (20, 20) is inside it. The dump holds 32-bit colour with alpha,
    // while VRAM holds 15-bit colour with red in the low bits.
    EXPECT_EQ(image[20 * width + 53 + 20], 0xFFFF0000u) << "the rectangle, 53 columns in";
    EXPECT_EQ(vram(20, 20), 0x001F) << "VRAM is drawn too";
}

// The clock stays at frame 100 throughout, so neither mark can simply grow too old. If the answer
// turns false, the reset or the state load has removed the mark.
TEST_F(Widescreen, ResetsForgetTheFrameHistory) {
    ws_configure(16, 9, 0, false, 1);
    ws_note_sprite_tag();
    ASSERT_TRUE(ws_is_game_mode());
    gpu_write_gp1(0x00000000);   // GPU reset
    EXPECT_FALSE(ws_is_game_mode()) << "the sprite-tag mark is gone";
    ws_set_gte_game_mode(true);
    ws_note_gte_vertices(3);
    ASSERT_TRUE(ws_is_game_mode());
    // The buffer is sized by the GPU itself. Saving and loading at once changes no register
    // values, so the forgotten mark is the effect under test.
    std::vector<u8> state(gpu_get_state_size());
    gpu_save_state(state.data());
    ASSERT_TRUE(gpu_load_state(state.data(), (u32)state.size()));
    EXPECT_FALSE(ws_is_game_mode()) << "a state load forgets the GTE mark";
}

// The setting also switches PGXP vertex tracking on and off. Whether precise culling is active is
// a separate question: it also needs a margin, so the pass gate or a 4:3 aspect stops it while the
// setting remains on.
TEST_F(Widescreen, PreciseNclipAndVertexTracking) {
    ws_configure(16, 9, 0, false, 1);
    ws_set_full_2d(true);
    ws_set_precise_nclip(true);
    EXPECT_TRUE(pgxp_is_enabled());
    EXPECT_TRUE(ws_is_precise_nclip_active());
    ws_set_pass_gate(true);
    EXPECT_FALSE(ws_is_precise_nclip_active());
    ws_set_pass_gate(false);
    ws_configure(4, 3, 0, false, 1);
    EXPECT_FALSE(ws_is_precise_nclip_active()) << "no margin";
    ws_set_precise_nclip(false);
    EXPECT_FALSE(pgxp_is_enabled());
}
