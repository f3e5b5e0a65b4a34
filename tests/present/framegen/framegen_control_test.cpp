// The switches, rates and holds of frame generation, and the geometry
// records the GPU hands it.
#include <iterator>

#include "devices/pgxp_geometry.h"
#include "gpu/renderer/present_port.h"
#include "present/screen/screen_lut.h"
#include "tests/present/framegen/framegen_stream.h"
#include "tests/render_gl/ring/ring_fake.h"

namespace {
using namespace framegen_test;

using Control = Stream;

// The second call passes 0.5 as the guest rate, which isn't above one: the display rate still
// changes to 144 while the guest rate stays at 50. With two vblanks to a flip, a real frame then
// lasts 2 / 50 s, or 40 ms.
TEST_F(Control, RatesKeepTheGuestRateUnlessAboveOne) {
    EXPECT_DOUBLE_EQ(framegen_guest_hz(), 59.94);
    framegen_set_rates(120.0, 50.0);
    framegen_set_rates(144.0, 0.5);
    EXPECT_DOUBLE_EQ(framegen_display_hz(), 144.0);
    EXPECT_DOUBLE_EQ(framegen_guest_hz(), 50.0);
    framegen_set_flip_vblanks(2);
    EXPECT_DOUBLE_EQ(framegen_real_period(), 2.0 / 50.0);
}

TEST_F(Control, DynamicResolutionHolds) {
    struct Step {
        i32 method, kind;
        double seconds;
        u64 want_until;   // ns after g_now; 0 = none
        const char* want_reason;
    };
    const u64 ms = 1000000;
    // The steps build on each other while the clock stands still. A shorter request doesn't pull
    // the deadline in, yet its reason still replaces the previous one.
    const Step redraw[] = {{0, 1, 0.1, 100 * ms, "dynres over budget"},
                           {0, 0, 0.25, 250 * ms, "dynres stepped down"},
                           {0, 1, 0.1, 250 * ms, "dynres over budget"},   // shorter: the longer stays
                           {0, 0, 0.0, 250 * ms, "dynres stepped down"}};   // 0 s means 0.1 s
    // Under reprojection a request of 0.25 s holds for only 50 ms.
    const Step reprojection[] = {{1, 1, 0.1, 0, nullptr},   // ignored while reprojecting
                                 {1, 0, 0.25, 50 * ms, "dynres stepped down"}};
    // Resets once and then plays the whole table, so holds carry over between steps. The method is
    // taken from the first step alone, so a table must not mix methods.
    auto play = [&](const Step* steps, size_t n) {
        reset();
        frame_generation_method(steps[0].method);
        frame_generation(true);
        for (size_t i = 0; i < n; ++i) {
            framegen_pause_for_dynres(steps[i].kind, steps[i].seconds);
            EXPECT_EQ(framegen_hold_until_ns(), steps[i].want_until ? g_now + steps[i].want_until : 0) << i;
            const char* reason = framegen_take_hold_reason();
            if (steps[i].want_reason) EXPECT_STREQ(reason, steps[i].want_reason) << i;
            else EXPECT_EQ(reason, nullptr) << i;
        }
    };
    play(redraw, std::size(redraw));
    play(reprojection, std::size(reprojection));
    reset();
    framegen_pause_for_dynres(0, 0.25);   // off: nothing
    EXPECT_EQ(framegen_hold_until_ns(), 0u);
}

TEST_F(Control, ForcedFollowsTheVariableAtEachSwitch) {
    // Any value that isn't "0" need not be a clean number: "1x" forces as well. The variable is
    // read at the switch, so each change is followed by another frame_generation(true).
    env_set("PSX_FRAME_GEN_FORCE", "1x");
    frame_generation(true);
    EXPECT_TRUE(framegen_forced());
    env_set("PSX_FRAME_GEN_FORCE", "0");
    frame_generation(true);
    EXPECT_FALSE(framegen_forced());
}

TEST_F(Control, TheGpuPortAnswersForFrameGeneration) {
    present_install_gpu_port();
    EXPECT_FALSE(framegen_is_enabled());
    frame_generation(true);
    EXPECT_TRUE(framegen_is_enabled());
    // Off the ring nothing is recorded (and nothing breaks).
    const GteViewVertex v[3] = {};
    const i32 xs[3] = {1, 2, 3}, ys[3] = {4, 5, 6};
    framegen_submit_geometry(v, xs, ys);
    frame_generation(false);
    EXPECT_FALSE(framegen_is_enabled());
    // Uninstalls the port, so that it doesn't stay in place for later tests.
    present_install_port(nullptr);
}

TEST_F(Control, GeometryIsRecordedAsOp38OnlyWhileGenerationRunsOnTheRing) {
    RingFake ring;
    RenderThreadConfig config = ring.config();
    ASSERT_EQ(gl_ring_start(&config), 1);
    const GteViewVertex v[3] = {{1, 11, 0, 1, 2, 3, 200}, {2, 12, 0, 4, 5, 6, 201}, {3, 0, 0, 0, 0, 0, 0}};
    const i32 xs[3] = {10, 20, 30}, ys[3] = {-1, -2, -3};
    framegen_record_geometry(v, xs, ys);   // generation off: nothing
    frame_generation(true);
    framegen_record_geometry(v, xs, ys);
    gl_ring_drain();
    gl_ring_stop();
    // Two submissions but one record: the call made before generation was switched on left nothing
    // behind.
    ASSERT_EQ(ring.seen.size(), 1u);
    EXPECT_EQ(ring.seen[0].header.opcode, GL_OP_FRAMEGEN_GEOMETRY);
    ASSERT_EQ(ring.seen[0].payload.size(), 84u);
    std::vector<i32> words(21);
    std::memcpy(words.data(), ring.seen[0].payload.data(), 84);
    // The 21 words are grouped by field, not by vertex: 3 second fields, 6 screen coordinates as
    // x, y pairs, 9 view coordinates and 3 last fields, 84 bytes in all. The first field of each
    // vertex, here 1, 2 and 3, isn't sent.
    EXPECT_EQ(words, (std::vector<i32>{11, 12, 0, 10, -1, 20, -2, 30, -3, 1, 2, 3, 4, 5, 6, 0, 0, 0, 200, 201, 0}));
}

TEST_F(Control, ALateGuestFrameRaisesTheFlagOnce) {
    frame_generation(true);
    framegen_set_rates(60.0, 50.0);   // frames due every 20 ms, late after 40 ms more
    framegen_note_end_of_frame();
    // Exactly one 20 ms period, so this frame is on time. The next gap of 70 ms exceeds 20 + 40 =
    // 60 ms and raises the flag, which the first take clears.
    g_now += 20000000;
    framegen_note_end_of_frame();
    EXPECT_FALSE(framegen_take_guest_late());
    g_now += 70000000;
    framegen_note_end_of_frame();
    EXPECT_TRUE(framegen_take_guest_late());
    EXPECT_FALSE(framegen_take_guest_late());
}
}  // namespace
