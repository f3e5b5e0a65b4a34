// Aspect-cone sites: the view-cone test, the decision with its hysteresis,
// queue guard and visibility cache, the per-site counters, and an SLTI/SLT
// site run through the interpreter.
#include <initializer_list>

#include "gpu/setup/setup.h"
#include "gpu/ws_sites/ws_sites.h"
#include "tests/gpu/ws_sites/ws_guest_code.h"

using namespace wsg;

namespace {

// The cone of the tests: looking along +z, half angle 45 degrees (cosine
// 724/1024). At z = 100 its plain half width is 100.02; widened by 53 it is
// 133.15, by 73 145.66, and by 113 170.66.
constexpr i32 COS45 = 724;
constexpr i32 AHEAD[3] = {0, 4096, 0};

i32 visible(std::initializer_list<i32> p, const i32 (&d)[3], i32 c, i32 m) {
    const i32 point[3] = {p.begin()[0], p.begin()[1], p.begin()[2]};
    return ws_cone_visible(point, d, c, m);
}

TEST(WsConeVisible, RefusesDegenerateCones) {
    const i32 flat[3] = {0, 0, 4096};   // no horizontal length
    const i32 tiny[3] = {0, 0, 0};
    struct Case {
        const char* what;
        i32 c, m;
        const i32* d;
        i32 z;
    } cases[] = {
        {"cosine 0", 0, 53, AHEAD, 100},       {"negative cosine", -5, 53, AHEAD, 100},
        {"cosine 1024", 1024, 53, AHEAD, 100}, {"negative margin", COS45, -1, AHEAD, 100},
        {"no horizontal length", COS45, 53, flat, 100}, {"zero direction", COS45, 53, tiny, 100},
        {"point behind", COS45, 53, AHEAD, -100},       {"point level with the eye", COS45, 53, AHEAD, 0},
    };
    for (const Case& k : cases) {
        const i32 point[3] = {0, k.z, 0};
        EXPECT_EQ(ws_cone_visible(point, k.d, k.c, k.m), 0) << k.what;
    }
    EXPECT_EQ(visible({0, 100, 0}, AHEAD, COS45, 0), 1) << "the same point straight ahead";
}

TEST(WsConeVisible, HorizontalExtentGrowsWithTheMargin) {
    EXPECT_EQ(visible({100, 100, 0}, AHEAD, COS45, 0), 1);
    EXPECT_EQ(visible({101, 100, 0}, AHEAD, COS45, 0), 0) << "just outside the plain cone";
    EXPECT_EQ(visible({101, 100, 0}, AHEAD, COS45, 53), 1);
    EXPECT_EQ(visible({-101, 100, 0}, AHEAD, COS45, 53), 1) << "either side";
    EXPECT_EQ(visible({133, 100, 0}, AHEAD, COS45, 53), 1);
    EXPECT_EQ(visible({134, 100, 0}, AHEAD, COS45, 53), 0);
    // A direction along x: the roles of the two horizontal axes swap.
    const i32 along_x[3] = {4096, 0, 0};
    EXPECT_EQ(visible({100, 101, 0}, along_x, COS45, 0), 0);
    EXPECT_EQ(visible({100, 101, 0}, along_x, COS45, 53), 1);
}

TEST(WsConeVisible, VerticalTestIsNotWidened) {
    EXPECT_EQ(visible({0, 100, 100}, AHEAD, COS45, 0), 1);
    EXPECT_EQ(visible({0, 100, -101}, AHEAD, COS45, 500), 0) << "above the cone at any margin";
    // Looking 45 degrees down a cone of 38.6 degrees: a point ahead on the
    // level is 45 degrees off the axis; one along the axis is inside.
    const i32 down[3] = {0, 2896, -2896};
    EXPECT_EQ(visible({0, 100, 0}, down, 800, 500), 0);
    EXPECT_EQ(visible({0, 100, -100}, down, 800, 0), 1);
}

// Guest memory of the decision: the forward direction, the object records
// and the queue counters.
constexpr u32 SITE = 0x80020100, SLT_SITE = 0x80020200;
constexpr u32 FORWARD = 0x80030000;
constexpr u32 TYPE_OFFSET = 0x10;
constexpr u32 QUEUE_COUNT[3] = {0x80030100, 0x80030102, 0x80030104};
constexpr i32 CAPACITY[3] = {20, 10, 0};
constexpr u32 TYPE_MASK[3] = {1u << 1, 1u << 2, 1u << 3};
constexpr u32 RESERVE = 4;
constexpr u32 HYSTERESIS = 40;
constexpr u32 OBJECT = 0x80040000;
constexpr u32 SLTI_WORD = slti(V0, T0, COS45);        // v0 = cos < threshold: drop
constexpr u32 SLT_WORD = slt(V0, T0, T1);

// Points at z = 100 with guard 20 at 16:9 (margin 73): inside the cone
// widened by 53, inside the margin band, inside the hysteresis band, out.
constexpr i32 X_UNGUARDED = 120, X_MARGIN = 140, X_HYSTERESIS = 160, X_OUT = 200;

class WsAspectCone : public GuestCodeTest {
protected:
    void SetUp() override {
        GuestCodeTest::SetUp();
        ws_set_guard_pixels(20);
        widen(16, 9, 1);
        ASSERT_EQ(ws_get_margin(), 73);
        mem_write16(FORWARD, 0);
        mem_write16(FORWARD + 2, 4096);
        mem_write16(FORWARD + 4, 0);
        for (u32 a : QUEUE_COUNT) mem_write16(a, 0);
        load({SITE, SLT_SITE}, {SLTI_WORD, SLT_WORD}, {1, 1});
    }
    void TearDown() override {
        ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr);
        GuestCodeTest::TearDown();
    }
    // Sites with cosine 724; registers: object s0, x t2, z t3, y t4.
    static void load(std::initializer_list<u32> at, std::initializer_list<u32> words, std::initializer_list<u8> guard) {
        const i32 n = (i32)at.size();
        std::vector<u32> cos(n, COS45), obj(n, S0), x(n, T2), z(n, T3), y(n, T4);
        ws_set_aspect_cone(at.begin(), words.begin(), cos.data(), obj.data(), x.data(), z.data(), y.data(),
                           guard.begin(), n, FORWARD, TYPE_OFFSET, HYSTERESIS, RESERVE, QUEUE_COUNT, CAPACITY,
                           TYPE_MASK);
    }
    static u32 object_of_type(u32 object, u8 type) {
        mem_write8(object + TYPE_OFFSET, type);
        return object;
    }
    static i32 decide(u32 object, i32 x, i32 plain = 1, u32 site = SITE) {
        return ws_aspect_cone_decide(site, plain, object, x, 100, 0);
    }
    static WsAspectConeCounters counters(i32 site = 0) {
        WsAspectConeCounters c{};
        EXPECT_TRUE(ws_get_aspect_cone_counters(site, &c));
        return c;
    }
};

TEST_F(WsAspectCone, KeepsObjectsInsideTheWidenedCone) {
    const u32 obj = object_of_type(OBJECT, 1);
    EXPECT_EQ(decide(obj, 50), 0) << "inside the plain cone";
    EXPECT_EQ(decide(obj + 0x100, X_UNGUARDED), 0);
    EXPECT_EQ(decide(obj + 0x200, X_MARGIN), 0) << "inside the cone widened by guard and margin";
    EXPECT_EQ(decide(obj + 0x300, X_HYSTERESIS), 1) << "never seen: no hysteresis";
    EXPECT_EQ(decide(obj + 0x400, X_OUT), 1);
    EXPECT_EQ(ws_aspect_cone_decide(SITE + 4, 1, obj, 50, 100, 0), 1) << "no site: the plain result";
    EXPECT_EQ(ws_aspect_cone_decide(SITE + 4, 0, obj, X_OUT, 100, 0), 0);
}

TEST_F(WsAspectCone, PlainZeroMarksTheObjectVisible) {
    const u32 seen = object_of_type(OBJECT, 1), unseen = object_of_type(OBJECT + 0x100, 1);
    EXPECT_EQ(decide(seen, X_OUT, 0), 0) << "the game keeps it: so do we";
    ++g_frame;
    EXPECT_EQ(decide(seen, X_HYSTERESIS), 0) << "kept by hysteresis";
    EXPECT_EQ(decide(unseen, X_HYSTERESIS), 1) << "same place, never marked visible";
    EXPECT_EQ(decide(seen, X_OUT), 1) << "beyond the band";
    EXPECT_EQ(decide(seen, X_HYSTERESIS), 1) << "dropped last time: no longer visible";
}

TEST_F(WsAspectCone, HysteresisKeepsAnObjectSeenInTheMargin) {
    const u32 obj = object_of_type(OBJECT, 1);
    EXPECT_EQ(decide(obj, X_MARGIN), 0);
    for (i32 f = 0; f < 3; ++f) {
        ++g_frame;
        EXPECT_EQ(decide(obj, X_HYSTERESIS), 0) << "frame " << f;
    }
    EXPECT_EQ(counters().kept_hysteresis, 3u);
}

TEST_F(WsAspectCone, QueueGuardDropsWhenTheQueueIsNearlyFull) {
    // Type 1 goes to queue 0 (capacity 20, reserve 4: full at 16).
    const u32 obj = object_of_type(OBJECT, 1);
    mem_write16(QUEUE_COUNT[0], 15);
    EXPECT_EQ(decide(obj, X_MARGIN), 0);
    mem_write16(QUEUE_COUNT[0], 16);
    EXPECT_EQ(decide(obj, X_MARGIN), 1) << "count = capacity - reserve";
    EXPECT_EQ(decide(obj, X_UNGUARDED), 0) << "inside the unguarded cone the queue is not asked";
    const u32 seen = object_of_type(OBJECT + 0x100, 1);
    EXPECT_EQ(decide(seen, X_HYSTERESIS, 0), 0);
    EXPECT_EQ(decide(seen, X_HYSTERESIS), 1) << "kept by hysteresis is guarded too";
    // Type 2, queue 1 (capacity 10: full at 6), unaffected by queue 0.
    const u32 other = object_of_type(OBJECT + 0x200, 2);
    mem_write16(QUEUE_COUNT[1], 5);
    EXPECT_EQ(decide(other, X_MARGIN), 0);
    EXPECT_EQ(ws_get_aspect_cone_queue_peak(0), 16u);
    EXPECT_EQ(ws_get_aspect_cone_queue_peak(1), 5u);
    const WsAspectConeCounters c = counters();
    EXPECT_EQ(c.dropped_queue, 2u);
    EXPECT_EQ(c.visible_margin, 2u);
}

TEST_F(WsAspectCone, QueueGuardCases) {
    mem_write16(QUEUE_COUNT[0], 100);   // queue 0 overfull
    EXPECT_EQ(decide(0, X_MARGIN), 1) << "object 0 under the guard";
    EXPECT_EQ(decide(object_of_type(OBJECT, 40), X_MARGIN), 0) << "a type above 31 passes";
    EXPECT_EQ(decide(object_of_type(OBJECT + 0x100, 5), X_MARGIN), 0) << "a type in no mask passes";
    EXPECT_EQ(decide(object_of_type(OBJECT + 0x200, 3), X_MARGIN), 0) << "queue 2 has no capacity";
    // Without the guard the full queue is not asked.
    load({SITE}, {SLTI_WORD}, {0});
    EXPECT_EQ(decide(0, X_MARGIN), 0);
    EXPECT_EQ(decide(object_of_type(OBJECT, 1), X_MARGIN), 0);
    // No guard array: every site guarded.
    const u32 at[] = {SITE}, word[] = {SLTI_WORD}, cos[] = {COS45}, r[] = {0};
    ws_set_aspect_cone(at, word, cos, r, r, r, r, nullptr, 1, FORWARD, TYPE_OFFSET, HYSTERESIS, RESERVE, QUEUE_COUNT,
                       CAPACITY, TYPE_MASK);
    EXPECT_EQ(ws_aspect_cone_decide(SITE, 1, 0, X_MARGIN, 100, 0), 1);
}

TEST_F(WsAspectCone, ReserveAboveCapacityDropsAlways) {
    const u32 at[] = {SITE}, word[] = {SLTI_WORD}, cos[] = {COS45}, r[] = {0};
    const i32 small[3] = {3, 3, 3};
    ws_set_aspect_cone(at, word, cos, r, r, r, r, nullptr, 1, FORWARD, TYPE_OFFSET, 0, 8, QUEUE_COUNT, small,
                       TYPE_MASK);
    EXPECT_EQ(decide(object_of_type(OBJECT, 1), X_MARGIN), 1) << "an empty queue counts as full";
}

TEST_F(WsAspectCone, FullProbeRunReplacesTheOldestSlot) {
    // Objects 2048 bytes apart hash to the same first slot.
    auto obj = [](u32 k) { return object_of_type(OBJECT + 2048 * k, 1); };
    for (u32 k = 0; k < 8; ++k, ++g_frame) EXPECT_EQ(decide(obj(k), X_OUT, 0), 0);
    EXPECT_EQ(decide(obj(8), X_HYSTERESIS), 1) << "a new slot starts unmarked";
    EXPECT_EQ(decide(obj(1), X_HYSTERESIS), 0) << "still in the cache";
    EXPECT_EQ(decide(obj(0), X_HYSTERESIS), 1) << "the oldest slot was taken";
    // 200 frames on every slot has expired; seven new objects take seven of
    // them. An eighth takes the last expired slot, not the oldest live one.
    g_frame += 200;
    for (u32 k = 10; k < 17; ++k, ++g_frame) EXPECT_EQ(decide(obj(k), X_OUT, 0), 0);
    EXPECT_EQ(decide(obj(17), X_HYSTERESIS), 1);
    EXPECT_EQ(decide(obj(10), X_HYSTERESIS), 0) << "the oldest live slot stayed";
}

TEST_F(WsAspectCone, CacheIsEmptiedWhenWideningStops) {
    const u32 obj = object_of_type(OBJECT, 1);
    EXPECT_EQ(decide(obj, X_OUT, 0), 0);
    EXPECT_EQ(decide(obj, X_HYSTERESIS), 0) << "marked";
    EXPECT_EQ(decide(obj, X_OUT, 0), 0);
    widen(4, 3, 1);
    EXPECT_EQ(decide(obj, X_HYSTERESIS), 1) << "not widening: the plain result";
    EXPECT_EQ(decide(obj, 50, 0), 0);
    widen(16, 9, 1);
    EXPECT_EQ(decide(obj, X_HYSTERESIS), 1) << "the mark went with the cache";
    EXPECT_EQ(counters().not_widening, 2u);
}

TEST_F(WsAspectCone, CountersAddUp) {
    const u32 obj = object_of_type(OBJECT, 1);
    decide(obj, X_OUT, 0);             // plain 0
    decide(obj, X_UNGUARDED);          // visible without the guard pixels
    decide(obj, X_MARGIN);             // visible with the margin
    decide(obj, X_HYSTERESIS);         // kept
    decide(obj, X_OUT);                // dropped
    mem_write16(QUEUE_COUNT[0], 30);
    decide(obj, X_MARGIN);             // dropped by the queue guard
    decide(obj, X_MARGIN, 1, SLT_SITE);
    widen(4, 3, 1);
    decide(obj, X_MARGIN);             // not widening
    const WsAspectConeCounters c = counters(0), s = counters(1);
    EXPECT_EQ(c.calls, 7u);
    EXPECT_EQ(c.plain_zero + c.visible_unguarded + c.visible_margin + c.kept_hysteresis + c.dropped +
                  c.dropped_queue + c.not_widening,
              c.calls);
    for (u64 v : {c.plain_zero, c.visible_unguarded, c.visible_margin, c.kept_hysteresis, c.dropped, c.dropped_queue,
                  c.not_widening})
        EXPECT_EQ(v, 1u);
    EXPECT_EQ(s.calls, 1u);
    EXPECT_EQ(s.dropped_queue, 1u);
    WsAspectConeCounters t{};
    ws_get_aspect_cone_totals(&t);
    EXPECT_EQ(t.calls, 8u);
    EXPECT_EQ(t.dropped_queue, 2u);
    WsAspectConeCounters none{};
    EXPECT_FALSE(ws_get_aspect_cone_counters(2, &none));
    WsStatus st{};
    ws_get_status(&st);
    EXPECT_EQ(st.cone_calls, 8u);
    EXPECT_EQ(st.cone_dropped, 3u);
    // A new table starts its counters afresh.
    load({SITE}, {SLTI_WORD}, {1});
    EXPECT_EQ(counters().calls, 0u);
}

// The interpreter at the sites: v0 = t0 < cos (SLTI) or t0 < t1 (SLT).
TEST_F(WsAspectCone, InterpretedSitesDecide) {
    place(SITE, {SLTI_WORD});
    place(SLT_SITE, {SLT_WORD});
    place(SITE + 4, {SLTI_WORD});   // the same word at no site
    ctx.gpr[S0] = object_of_type(OBJECT, 1);
    ctx.gpr[T3] = 100;
    ctx.gpr[T4] = 0;
    auto run = [&](u32 pc, i32 x, u32 t0, u32 t1 = 0) {
        ctx.gpr[T2] = 0xABCD0000u | (u16)(s16)x;   // only the low halfword counts
        ctx.gpr[T0] = t0;
        ctx.gpr[T1] = t1;
        ctx.gpr[V0] = 0xDEAD;
        step(pc);
        return ctx.gpr[V0];
    };
    EXPECT_EQ(run(SITE, X_MARGIN, 10), 0u) << "kept in the widened cone";
    EXPECT_EQ(run(SITE, X_OUT, 10), 1u);
    EXPECT_EQ(run(SITE, -X_MARGIN, 10), 0u) << "x is signed";
    EXPECT_EQ(run(SITE + 4, X_MARGIN, 10), 1u) << "no site";
    EXPECT_EQ(run(SLT_SITE, X_UNGUARDED, 5, 9), 0u);
    EXPECT_EQ(run(SLT_SITE, X_UNGUARDED, 9, 5), 0u) << "plain 0 stays 0";
    widen(4, 3, 1);
    EXPECT_EQ(run(SITE, X_MARGIN, 10), 1u) << "4:3: the plain result";
    EXPECT_EQ(run(SITE, X_MARGIN, 1000), 0u);
    widen(16, 9, 1);
    // The site's word must be the expected one; an expected 0 takes any.
    place(SITE, {slti(V0, T0, 700)});
    EXPECT_EQ(run(SITE, X_MARGIN, 10), 1u) << "other code at the site";
    load({SITE}, {0}, {1});
    EXPECT_EQ(run(SITE, X_MARGIN, 10), 0u);
}

}  // namespace
