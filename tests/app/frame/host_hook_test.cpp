// The per-VBlank hook's order of steps and its one-shot render-thread lines.
#include "app/frame/host_hook.h"
#include "app/frame/pacing.h"
#include "app/options/run_options.h"
#include "gpu/renderer/renderer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Runs the VBlank hook against a table of fake operations that write their names and arguments
// into one shared list, so a test can compare the order of steps with that list and the captured
// standard output with the expected lines. The fixture installs the table and resets the hook
// before a test and undoes both after it. Each run clears the list first, so it holds the steps of
// one VBlank, while the hook's own state carries over between runs of the same test.
std::vector<std::string> g_steps;
// Handed back by the fake enter step; the OpenGL test sets it to 1 so that the hook reports the
// render thread as on.
i32 g_enter_result = 0;

const HostHookOps k_recording = {
    []() { g_steps.push_back("standard"); },
    []() { g_steps.push_back("pump"); },
    [](bool on, i32 slots) { g_steps.push_back("present_config " + std::to_string(on) + " " + std::to_string(slots)); },
    [](i32 frames) {
        g_steps.push_back("enter " + std::to_string(frames));
        return g_enter_result;
    },
    [](double display, double guest) {
        char text[64];
        // Two decimals make the rates comparable as text, whatever further digits they have.
        std::snprintf(text, sizeof text, "rates %.2f %.2f", display, guest);
        g_steps.push_back(text);
    },
    []() { g_steps.push_back("end_frame"); },
    []() { g_steps.push_back("selfcheck"); },
    []() { g_steps.push_back("dynres"); },
};

class HostHook : public testing::Test {
  protected:
    void SetUp() override {
        g_steps.clear();
        g_enter_result = 0;
        host_run_options() = RunOptions();
        host_hook_install_ops(&k_recording);
        // The hook remembers which one-shot lines it has printed; without this reset a test could
        // find them already spent by an earlier one.
        host_hook_reset();
        pacing_reset();
    }
    void TearDown() override {
        host_hook_install_ops(nullptr);
        host_hook_reset();
        host_run_options() = RunOptions();
        host_set_gl_started(false);
        // The OpenGL test changes the backend for the whole process, so the software one is
        // selected again for the tests that follow.
        renderer_select(RENDERER_SOFTWARE);
    }
    std::string run_hook() {
        g_steps.clear();
        testing::internal::CaptureStdout();
        host_vblank_hook();
        return testing::internal::GetCapturedStdout();
    }
};
}  // namespace

TEST_F(HostHook, WithoutTheRenderThreadOnlyTheFrameSteps) {
    host_run_options().frame_generation = true;   // needs the render-thread request to matter
    EXPECT_EQ(run_hook(), "");
    // The whole list is compared, so an extra step such as rates or dynres fails as surely as a
    // missing one.
    EXPECT_EQ(g_steps, std::vector<std::string>({"standard", "pump", "selfcheck"}));
}

// The software renderer cannot carry the render thread: the refusal is
// printed once, at the first VBlank; the rates and the end of frame follow
// on every call all the same.
TEST_F(HostHook, ARenderThreadThatCannotStartIsReportedOnce) {
    RunOptions& o = host_run_options();
    o.render_thread = true;
    o.present_thread = true;
    o.present_thread_slots = 4;
    o.frame_generation = true;
    const std::string first = run_hook();
    EXPECT_EQ(first, "corvane: render thread requested but not started (needs the OpenGL backend without netplay, "
                     "frame interpolation or a 24-bit display)\n"
                     "corvane: Smooth motion (frame generation) needs the render thread; off\n");
    EXPECT_EQ(g_steps, std::vector<std::string>({"standard", "pump", "present_config 1 4", "rates 0.00 59.94",
                                                 "end_frame", "selfcheck"}));
    // The second VBlank skips present_config too: the start is attempted once, not only reported
    // once.
    EXPECT_EQ(run_hook(), "");
    EXPECT_EQ(g_steps, std::vector<std::string>({"standard", "pump", "rates 0.00 59.94", "end_frame", "selfcheck"}));
}

TEST_F(HostHook, TheRenderThreadStartsOnTheFirstVBlankWithOpenGL) {
    RunOptions& o = host_run_options();
    o.render_thread = true;
    o.render_frames_in_flight = 3;
    o.frame_generation = true;
    renderer_use_backend(renderer_active(), RENDERER_OPENGL);
    // GL is marked as started by hand, since the fake enter step needs no real context.
    host_set_gl_started(true);
    g_enter_result = 1;
    EXPECT_EQ(run_hook(), "corvane: render thread on (OpenGL, 3 frame(s) in flight)\n"
                          "corvane: Smooth motion (frame generation) on (render thread, from surplus only)\n");
    EXPECT_EQ(g_steps, std::vector<std::string>({"standard", "pump", "present_config 0 3", "enter 3", "rates 0.00 59.94",
                                                 "end_frame", "selfcheck"}));
    EXPECT_EQ(run_hook(), "");
}

TEST_F(HostHook, WithoutFrameGenerationNoRates) {
    host_run_options().render_thread = true;
    run_hook();
    // No slot count is set here, so the 3 comes from the defaults. Leaving out frame generation
    // drops the rates step but not end_frame.
    EXPECT_EQ(g_steps, std::vector<std::string>({"standard", "pump", "present_config 0 3", "end_frame", "selfcheck"}));
}
