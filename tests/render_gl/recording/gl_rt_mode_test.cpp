// Render-thread mode on a real context: entering and leaving, the table
// the GPU calls, the full sync and its hold until the end of the frame,
// the 24-bit display, the HD-texture mode's copy back, the widescreen
// state record, the present thread's start messages, a poke seen by a
// sync before and after it ran, and the render-cost timing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gpu/commands/gpu_regs.h"
#include "platform/env.h"
#include "gpu/renderer/gl_port.h"
#include "present/dynres/dynres.h"
#include "present/dynres/dynres_cost_timing.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/thread/present_thread.h"
#include "gpu/widescreen/widescreen.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/gl_frame.h"
#include "render_gl/gl_render_thread.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
RenderThreadStats stats() {
    RenderThreadStats s{};
    gl_ring_get_stats(&s);
    return s;
}

class GlRtMode : public GlCompareFixture {
  protected:
    void SetUp() override {
        GlCompareFixture::SetUp();
        gl_install_renderer_port();
        gl_install_present_hooks(nullptr);
        gl_ring_install_present_hooks(nullptr);
        present_set_thread_config(false, 3);
        set_hd_texture_mode(0);
    }
    void TearDown() override {
        gl_leave_render_thread_mode();
        set_hd_texture_mode(0);
        present_set_thread_config(false, 3);
        gl_install_present_hooks(nullptr);
        gl_ring_install_present_hooks(nullptr);
        dynres_cost_timing_reset_for_test();
        env_unset("PSX_DYNRES_GPU_TIMER");
        GlCompareFixture::TearDown();
    }
    // The pipeline at 1x, the GPU on the direct table, then the mode.
    void enter(i32 frames = 2) {
        ASSERT_TRUE(start_opengl(1));
        whole_area();
        ASSERT_EQ(gl_enter_render_thread_mode(frames), 1);
    }
};

TEST_F(GlRtMode, EntersWithOneToEightFramesAndLeavesForTheDirectTable) {
    const struct {
        i32 asked, in_flight;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {8, 8}, {20, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        enter(c.asked);
        EXPECT_TRUE(gl_is_render_thread_mode());
        EXPECT_EQ(gl_enter_render_thread_mode(3), 1) << "already on";
        EXPECT_EQ(stats().max_frames, c.in_flight);
        EXPECT_EQ(gl_get_backend(), gl_recording_backend());
        EXPECT_EQ(renderer_active(), gl_recording_backend()) << "the GPU re-read the table";
        gl_leave_render_thread_mode();
        EXPECT_FALSE(gl_is_render_thread_mode());
        EXPECT_EQ(gl_get_backend(), gl_direct_backend());
        EXPECT_EQ(renderer_active(), gl_direct_backend());
        EXPECT_EQ(gl_current_vram(), g_vram) << "the emulator's VRAM is current again";
    }
}

TEST_F(GlRtMode, RefusesWhenAPreconditionFails) {
    ASSERT_TRUE(start_opengl(1));
    GlPresentHooks blending = {};
    blending.blending_on = [] { return true; };
    gl_install_present_hooks(&blending);
    EXPECT_EQ(gl_enter_render_thread_mode(2), 0) << "temporal blending on";
    gl_install_present_hooks(nullptr);
    renderer_use_backend(&sw_backend, RENDERER_SOFTWARE);
    EXPECT_EQ(gl_enter_render_thread_mode(2), 0) << "the software renderer";
    renderer_use_backend(gl_direct_backend(), RENDERER_OPENGL);
    EXPECT_FALSE(gl_is_render_thread_mode());
    EXPECT_FALSE(gl_ring_is_active());
    EXPECT_EQ(gl_current_vram(), g_vram);
}

TEST_F(GlRtMode, EndOfFrameWithTheModeOffDoesNothing) {
    ASSERT_TRUE(start_opengl(1));
    const RenderThreadStats before = stats();
    gl_end_frame();
    const RenderThreadStats after = stats();
    EXPECT_EQ(after.frames_produced, before.frames_produced);
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.acquires, before.acquires);
}

// A getter syncs once; the sync is held (everything direct) until the end
// of the frame, which hands the emulator's VRAM to the render thread.
TEST_F(GlRtMode, AGetterTwiceInAFrameSyncsOnceAndTheEndOfFrameReleases) {
    enter();
    rect(bgr(31, 0, 0), 10, 10, 8, 8);
    EXPECT_EQ(stats().acquires, 0u);
    EXPECT_EQ(renderer_vram_read(12, 12), 0x001F);
    EXPECT_EQ(renderer_vram_read(13, 13), 0x001F);
    EXPECT_EQ(stats().acquires, 1u);
    EXPECT_EQ(stats().held, 1);
    EXPECT_EQ(gl_should_enqueue(), 0) << "held: everything runs now";
    gl_end_frame();
    EXPECT_EQ(stats().held, 0);
    EXPECT_EQ(gl_current_vram(), gl_rt_render_copy());
    rect(bgr(0, 31, 0), 40, 10, 8, 8);
    EXPECT_EQ(renderer_vram_read(41, 11), 0x03E0);
    EXPECT_EQ(renderer_vram_read(12, 12), 0x001F) << "the render copy went on from the emulator's VRAM";
    EXPECT_EQ(stats().acquires, 2u);
}

TEST_F(GlRtMode, ATwentyFourBitDisplaySyncsAndStaysHeldUntilItEnds) {
    enter();
    gpu_write_gp1(0x03000000u);   // display on
    gpu_write_gp1(0x08000010u);   // 24-bit colour
    ASSERT_TRUE(gpu_is_display_24bit());
    rect(bgr(31, 0, 0), 10, 10, 8, 8);
    EXPECT_EQ(stats().held, 1) << "the recording slot synced (\"depth24\")";
    EXPECT_EQ(stats().records, 0u);
    gl_end_frame();
    EXPECT_EQ(stats().held, 1) << "still 24-bit";
    gpu_write_gp1(0x08000000u);
    rect(bgr(0, 31, 0), 40, 10, 8, 8);   // direct: the 24-bit state of the copies ends
    gl_end_frame();
    EXPECT_EQ(stats().held, 0) << "the first end of frame after it";
    rect(bgr(0, 0, 31), 60, 10, 8, 8);
    EXPECT_GT(stats().records, 0u);
}

// The render copy goes back over the emulator's VRAM at a sync only in the
// HD-texture mode (where the CPU copy is the authority).
TEST_F(GlRtMode, TheSyncCopiesTheRenderCopyBackOnlyInTheHdTextureMode) {
    for (int hd : {1, 0}) {
        SCOPED_TRACE(hd);
        enter();
        set_hd_texture_mode(hd);   // switches with a full sync, which the end of the frame releases
        gl_end_frame();
        gl_ring_drain();
        const size_t at = 300 * 1024 + 700;
        const u16 before = g_vram[at];
        gl_rt_render_copy()[at] = (u16)(before ^ 0x7FFF);   // the render thread's CPU copy differs
        (void)renderer_vram_read(0, 0);
        EXPECT_EQ(g_vram[at], hd ? (u16)(before ^ 0x7FFF) : before);
        set_hd_texture_mode(0);
        gl_leave_render_thread_mode();
    }
}

// A recorded poke lands in the emulator's VRAM at once, so a sync finds
// it whether or not the render thread ran the record yet, and the next
// upload keeps it.
TEST_F(GlRtMode, APokeIsSeenBySyncsBeforeAndAfterTheRenderThreadRanIt) {
    for (bool ran_first : {false, true}) {
        SCOPED_TRACE(ran_first);
        enter();
        renderer_poke(1024 + 77, 512 + 33, 0x4321);   // wraps to (77, 33)
        EXPECT_EQ(g_vram[33 * 1024 + 77], 0x4321) << "written on the emulation thread";
        if (ran_first) gl_ring_drain();
        EXPECT_EQ(renderer_vram_read(77, 33), 0x4321);
        gl_end_frame();
        rect(bgr(0, 0, 31), 0, 0, 16, 16);   // uploads the queued CPU writes
        EXPECT_EQ(renderer_vram_read(77, 33), 0x4321);
        gl_leave_render_thread_mode();
    }
}

// With a native-wide width set, the first recording is preceded by the
// widescreen state, later ones only when it changes.
TEST_F(GlRtMode, TheWidescreenStateIsRecordedFirstAndThenOnlyOnChange) {
    enter();
    auto records_of_a_rectangle = [] {
        const u64 before = stats().records;
        rect(bgr(31, 0, 0), 10, 10, 8, 8);
        return stats().records - before;
    };
    const u64 plain = records_of_a_rectangle();
    GlRecordingMirrors m = gl_recording_mirrors();
    m.wide_width = 428;
    gl_recording_set_mirrors(m);
    EXPECT_EQ(records_of_a_rectangle(), plain + 1) << "op 33 first";
    EXPECT_EQ(records_of_a_rectangle(), plain) << "unchanged";
    (void)renderer_vram_read(0, 0);
    EXPECT_EQ(gl_rt_draw_state().split_render_width, ws_get_split_render_width());
    m.wide_width = 0;
    gl_recording_set_mirrors(m);
}

// On SDL's offscreen driver (EGL) the present context cannot be current on
// the window while the render thread holds it; without fence entry points
// the thread is not even tried. The render thread starts either way.
TEST_F(GlRtMode, PresentThreadMessagesOnOffscreen) {
    present_install_renderer_hooks();
    present_set_thread_config(true, 3);
    for (const char* missing : {"", "glFenceSync"}) {
        SCOPED_TRACE(missing);
        GlTestSeams seams = {};
        seams.missing_entry_point = *missing ? missing : nullptr;
        gl_set_test_seams(&seams);
        ASSERT_TRUE(start_opengl(1));
        testing::internal::CaptureStdout();
        const i32 on = gl_enter_render_thread_mode(2);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(on, 1);
        EXPECT_EQ(out, *missing ? "corvane: present thread: no sync objects; swaps stay on the render thread\n"
                                : "corvane: present thread: start failed; swaps stay on the render thread\n");
        EXPECT_EQ(gl_present_hook_slot_framebuffer(), 0u);
        gl_leave_render_thread_mode();
        gl_set_test_seams(nullptr);
    }
}

TEST(PresentThreadConfig, SlotsAreTwoToFour) {
    const struct {
        i32 asked, slots;
    } cases[] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
    for (const auto& c : cases) {
        present_set_thread_config(true, c.asked);
        i32 slots = 0;
        EXPECT_TRUE(present_thread_requested(&slots));
        EXPECT_EQ(slots, c.slots) << c.asked;
    }
    present_set_thread_config(false, 3);
    EXPECT_FALSE(present_thread_requested(nullptr));
}

// Frames drawn in the mode with the timing on, the end of each recorded:
// measured with GPU times when timer queries exist, with CPU times only
// without them; a frame the emulation thread syncs in is not measured.
TEST_F(GlRtMode, RenderCostTimingMeasuresRealFrames) {
    const struct {
        const char* what;
        const char* env;
        const char* missing;
        bool gpu;
    } cases[] = {{"timer queries", nullptr, nullptr, true},
                 {"PSX_DYNRES_GPU_TIMER=0", "0", nullptr, false},
                 {"no glGetQueryObjectui64v", nullptr, "glGetQueryObjectui64v", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dynres_cost_timing_reset_for_test();
        env_set("PSX_DYNRES_GPU_TIMER", c.env ? c.env : "");
        GlTestSeams seams = {};
        seams.missing_entry_point = c.missing;
        gl_set_test_seams(&seams);
        present_install_renderer_hooks();
        enter();
        EXPECT_EQ(dynres_set_cost_timing(1), 0);
        RenderCostStats s{};
        for (int frame = 0; frame < 200; ++frame) {
            rect(bgr(frame & 31, 0, 0), 10, 10, 64, 64);
            gl_end_frame();
            dynres_get_cost_stats(&s);
            if (s.frames >= 3) break;
        }
        gl_ring_drain();
        dynres_get_cost_stats(&s);
        EXPECT_GE(s.frames, 3u);
        EXPECT_EQ(s.gpu_frames > 0, c.gpu);
        EXPECT_EQ(s.gpu_ns > 0, c.gpu);
        EXPECT_GE(s.cost_ns, s.cpu_ns);
        EXPECT_EQ(s.interrupted, 0u);
        rect(bgr(0, 31, 0), 10, 10, 8, 8);
        (void)renderer_vram_read(0, 0);   // a sync in the middle of a timed frame
        gl_end_frame();
        rect(bgr(0, 0, 31), 10, 10, 8, 8);
        gl_end_frame();
        gl_ring_drain();
        dynres_get_cost_stats(&s);
        EXPECT_EQ(s.interrupted, 1u);
        EXPECT_EQ(dynres_set_cost_timing(0), 1);
        gl_leave_render_thread_mode();
        gl_set_test_seams(nullptr);
    }
}

// Excluded work pauses the measurement; a frame has four segments, so the
// resume that would open a fifth leaves the frame unmeasured.
TEST_F(GlRtMode, AFifthTimingSegmentInterruptsTheFrame) {
    ASSERT_TRUE(start_opengl(1));
    for (int pauses : {3, 4}) {
        SCOPED_TRACE(pauses);
        dynres_cost_timing_reset_for_test();
        env_set("PSX_DYNRES_GPU_TIMER", "0");
        dynres_set_cost_timing(1);
        dynres_cost_timing_record(GL_OP_FILL_RECT);
        for (int i = 0; i < pauses; ++i) {
            dynres_cost_timing_pause();
            dynres_cost_timing_resume();
        }
        dynres_cost_timing_end_frame();
        RenderCostStats s{};
        dynres_get_cost_stats(&s);
        EXPECT_EQ(s.interrupted, pauses == 4 ? 1u : 0u);
        EXPECT_EQ(s.frames, pauses == 4 ? 0u : 1u);
    }
}
}  // namespace
