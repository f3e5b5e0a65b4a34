// Planning at the real present, driven by scripted ring streams: flips and
// their cadence, the refusals that present normally, forced plans, the
// swallowed repeat present and the back-offs.
#include "tests/present/framegen/framegen_stream.h"

namespace {
using namespace framegen_test;

constexpr i32 A_Y = 0, B_Y = 240;

class Plan : public Stream {
  protected:
    // One real frame drawn into a buffer and presented; the height of the
    // presented rectangle may differ from the 240 rows drawn.
    static void frame(i32 y, i32 height = 240) {
        area(0, y, 319, y + 239);
        triangle(10, y + 10, 50, y + 10, 10, y + 50);
        present_at(0, y, 320, height);
    }
    // Both buffers known and two real frames journalled: a valid pair.
    static void two_frames() {
        present_at(0, A_Y);
        present_at(0, B_Y);
        frame(A_Y);
        frame(B_Y);
    }
};

TEST_F(Plan, FlipsMeasureHowLongARealFrameStayedOnScreen) {
    switch_on();
    present_at(0, A_Y);
    EXPECT_EQ(framegen_flip_vblanks(), 1);
    present_at(0, A_Y);
    present_at(0, A_Y);
    present_at(0, B_Y);
    EXPECT_EQ(framegen_flip_vblanks(), 3);
    EXPECT_EQ(framegen_plan_view().flips, 2u);
    for (int i = 0; i < 6; ++i) present_at(0, B_Y);
    present_at(0, A_Y);
    EXPECT_EQ(framegen_flip_vblanks(), 4);   // at most 4
    EXPECT_EQ(g_replays.size(), 11u);   // no plan: every present shown
}

TEST_F(Plan, RefusedPlansPresentNormallyAtOnce) {
    struct Case {
        const char* what;
        void (*script)();
        u32 presents;
    };
    const Case cases[] = {
        {"no second journal", [] {
             present_at(0, A_Y);
             present_at(0, B_Y);
             frame(A_Y);
         }, 3},
        {"heights differ", [] {
             present_at(0, A_Y);
             present_at(0, B_Y);
             frame(A_Y);
             frame(B_Y, 224);
         }, 4},
        {"journals reset", [] {
             present_at(0, A_Y);
             present_at(0, B_Y);
             frame(A_Y);
             framegen_journal_request_reset();
             frame(B_Y);
         }, 4},
        {"no scale", [] {
             gl_scale.allocated_scale = 0;
             present_at(0, A_Y);
             present_at(0, B_Y);
             frame(A_Y);
             frame(B_Y);
         }, 4},
        {"not forced, refresh unknown", [] {
             env_unset("PSX_FRAME_GEN_FORCE");
             frame_generation(true);
             two_frames();
         }, 4},
        // One probing frame is affordable, but two frames without
        // view-space geometry give no camera estimate.
        {"not forced, camera unknown", [] {
             env_unset("PSX_FRAME_GEN_FORCE");
             frame_generation(true);
             framegen_set_rates(120.0, 60.0);
             two_frames();
         }, 4},
    };
    for (const Case& c : cases) {
        reset();
        gl_scale.allocated_scale = gl_scale.effective_scale = 2;
        g_replays.clear();
        env_set("PSX_FRAME_GEN_FORCE", "1");
        frame_generation(true);
        c.script();
        EXPECT_FALSE(framegen_plan_view().active) << c.what;
        EXPECT_EQ(framegen_plan_view().last_n, 0) << c.what;
        EXPECT_EQ(framegen_plan_view().flips, c.presents) << c.what;
        EXPECT_EQ(g_replays.size(), c.presents) << c.what;   // every present replayed
    }
}

TEST_F(Plan, ForcedGenerationWithAnUnknownRefreshPlansOneFrame) {
    switch_on(true);
    two_frames();
    const FramegenPlanView v = framegen_plan_view();
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.last_n, 1);
    EXPECT_EQ(v.older, 2);
    EXPECT_EQ(v.newer, 0);
    EXPECT_EQ(g_replays.size(), 4u);   // the armed present was replayed into the held frame
    const FramegenJournal* newer = framegen_journal(0);
    EXPECT_EQ(newer->wide, 0);
}

TEST_F(Plan, ForcedCountFollowsTheCadence) {
    struct Case {
        double display_hz;
        i32 want;
    };
    const Case cases[] = {{60.0, 1}, {120.0, 1}, {180.0, 2}, {240.0, 3}};
    for (const Case& c : cases) {
        reset();
        gl_scale.allocated_scale = gl_scale.effective_scale = 2;
        switch_on(true);
        framegen_set_rates(c.display_hz, 60.0);
        two_frames();
        EXPECT_EQ(framegen_plan_view().count, c.want) << c.display_hz;
    }
}

TEST_F(Plan, TheSameBufferDuringAPlanIsSwallowedAndAFlipEndsThePlan) {
    switch_on(true);
    two_frames();
    framegen_plan_set_for_test(true, 2, 0);   // the plan still has frames to show
    const size_t shown = g_replays.size();
    present_at(0, B_Y);
    EXPECT_EQ(g_replays.size(), shown);        // swallowed
    EXPECT_TRUE(framegen_plan_view().active);
    frame(A_Y);                                // a flip: the plan ends first
    EXPECT_EQ(framegen_plan_view().flips, 5u);
    EXPECT_EQ(framegen_plan_view().count, 1);  // and the next one is armed
}

TEST_F(Plan, StalePresentsAreDroppedOnlyWithoutAPlan) {
    switch_on();
    present_at(0, A_Y);
    present_at(0, A_Y);
    EXPECT_EQ(g_replays.size(), 2u);   // no frames queued: nothing is stale
}

TEST_F(Plan, ALateGuestBacksOffOnlyWhenGenerationIsRecentAndCostly) {
    struct Case {
        i32 method;
        u64 generated_ago_ns;   // 0: never
        double gen_cpu_ms;
        bool want_trip;
    };
    const Case cases[] = {
        {0, 1000000, 1.0, true},     // redraw: always
        {1, 1000000, 1.0, false},    // reprojecting under 3 ms
        {1, 1000000, 4.0, true},
        {0, 600000000, 1.0, false},  // generation not recent
        {0, 0, 1.0, false},
    };
    for (const Case& c : cases) {
        reset();
        frame_generation_method(c.method);
        frame_generation(true);
        framegen_set_rates(60.0, 50.0);
        framegen_note_end_of_frame();
        g_now += 100000000;   // 100 ms: late
        framegen_note_end_of_frame();
        framegen_plan_set_generation_for_test(c.generated_ago_ns ? g_now - c.generated_ago_ns : 0, c.gen_cpu_ms);
        present_at(0, A_Y);
        const FramegenPlanView v = framegen_plan_view();
        EXPECT_EQ(v.breaker_trips, c.want_trip ? 1u : 0u) << c.method << " " << c.gen_cpu_ms;
        if (c.want_trip) {
            EXPECT_STREQ(v.breaker_reason, "guest late");
        }
    }
}

TEST_F(Plan, ProducerWaitsAboveAQuarterFrameBackOff) {
    // No ring runs here, so its wait totals stay 0: never over the limit.
    switch_on();
    framegen_plan_set_generation_for_test(g_now - 1000, 1.0);
    present_at(0, A_Y);
    EXPECT_EQ(framegen_plan_view().breaker_trips, 0u);
    framegen_back_off("queue backed up");
    EXPECT_EQ(framegen_plan_view().breaker_trips, 1u);
    EXPECT_STREQ(framegen_plan_view().breaker_reason, "queue backed up");
}
// A frame of triangles whose vertices came through the GTE: 12 spread
// around depth 200 and one near triangle, all `dz` deeper than in the
// frame after it (the camera moves toward them).
void keyed_frame(i32 y, float dz, float near_z) {
    area(0, y, 319, y + 239);
    for (u32 i = 0; i < 13; ++i) {
        const i32 sx = 20 + 20 * (i32)i, sy = y + 20 + 12 * (i32)(i % 4);
        const i32 screen[6] = {sx, sy, sx + 10, sy, sx, sy + 10};
        std::vector<u32> p(21, 0);
        for (u32 k = 0; k < 3; ++k) {
            p[k] = 100 + 3 * i + k;
            p[3 + 2 * k] = (u32)screen[2 * k], p[4 + 2 * k] = (u32)screen[2 * k + 1];
            const float z = i == 12 ? near_z : 200.0f + 5.0f * (float)i + 3.0f * (float)k;
            p[9 + 3 * k] = (u32)(i32)(20 * (i32)i - 120 + 10 * (i32)k);
            p[10 + 3 * k] = (u32)(i32)(15 * (i32)(i % 4) - 20 + 7 * (i32)k);
            p[11 + 3 * k] = (u32)(i32)(z + dz);
            p[18 + k] = 200;
        }
        RenderRingRecord h{};
        h.opcode = GL_OP_FRAMEGEN_GEOMETRY;
        h.payload_bytes = 84;
        gl_execute_ring_record(0, &h, reinterpret_cast<const u8*>(p.data()));
        triangle(screen[0], screen[1], screen[2], screen[3], screen[4], screen[5], 0x100 + (i32)i);
    }
    present_at(0, y);
}

// Two journalled frames, the older 18 units deeper; the in-between frame
// would take the near triangle at (depth in the older frame + newer) / 2.
void approaching_frames(float near_z) {
    present_at(0, 0);
    present_at(0, 240);
    keyed_frame(0, 18.0f, near_z);
    keyed_frame(240, 0.0f, near_z);
}

TEST_F(Plan, ACameraPassingThroughGeometryRefusesUnlessForced) {
    struct Case {
        const char* what;
        bool forced;
        float near_z;   // the near triangle's depth in the newer frame
        bool want_plan;
    };
    const Case cases[] = {
        {"clear of the camera", false, 40.0f, true},                 // 58 -> 49, above 16
        {"camera passes through geometry", false, 2.0f, false},     // 20 -> 11, clamped at 16
        {"forced through geometry", true, 2.0f, true},
    };
    for (const Case& c : cases) {
        reset();
        g_replays.clear();
        if (c.forced) env_set("PSX_FRAME_GEN_FORCE", "1");
        else env_unset("PSX_FRAME_GEN_FORCE");
        frame_generation(true);
        framegen_set_rates(120.0, 60.0);
        approaching_frames(c.near_z);
        const FramegenPlanView v = framegen_plan_view();
        EXPECT_EQ(v.last_n, c.want_plan ? 1 : 0) << c.what;   // armed with one frame, or refused
        EXPECT_EQ(v.count, c.want_plan ? 1 : 0) << c.what;
        EXPECT_EQ(v.flips, 4u) << c.what;
        EXPECT_EQ(g_replays.size(), 4u) << c.what;   // refused: shown at once; armed: replayed into the held frame
    }
}
}  // namespace
