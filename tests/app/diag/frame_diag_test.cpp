// Frame diagnostics on a scripted clock: the settings each part takes from
// its variables, the frame report's arithmetic, the bench window's
// differences and the cadence line's rates, the frame-rate readout in the
// window title, and the host stack samples of the run report.
#include "app/diag/frame_diag.h"
#include "app/options/frontend_mode.h"
#include "app/host/host_window.h"
#include "app/host/menu_hooks.h"
#include "app/options/run_options.h"
#include "app/crash/stack_samples.h"
#include "core/dispatch/dispatch.h"
#include "core/time/vblank.h"
#include "input/menus/menu_host.h"
#include "input/menus/menu_hotkeys.h"
#include "platform/env.h"
#include "platform/switches.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The scripted clock: tests move it by hand.
u64 g_counter = 0;   // nanoseconds
u64 g_ticks = 0;     // milliseconds
u64 g_frames = 0;
const FrameDiagClock k_script = {[] { return g_counter; }, [] { return g_ticks; }, [] { return g_frames; }};

struct Output {
    std::string out, err;
};

class FrameDiag : public testing::Test {
  protected:
    void SetUp() override {
        runtime_switches = RuntimeSwitches();
        g_counter = 5000000000ull;
        g_ticks = 5000;
        g_frames = 0;
        host_frame_diag_set_clock(&k_script);
        host_frame_diag_reset();
        menu_hotkeys_reset();
    }
    void TearDown() override {
        host_frame_diag_set_clock(nullptr);
        host_frame_diag_reset();
        runtime_switches = RuntimeSwitches();
        menu_hotkeys_reset();
    }
    // One frame's diagnostics step: the frame count moves on first, as the
    // pump counts its frame before the step.
    static void step() {
        ++g_frames;
        host_frame_diagnostics();
    }
    template <typename F>
    static Output capture(F run) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        run();
        Output o;
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
    // The switches as the program reads them from a variable.
    static void set_env(const char* name, const char* value) {
        if (value) env_set(name, value);
        else env_unset(name);
        runtime_switches_read();
        env_unset(name);
        host_frame_diag_reset();
    }
};

std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos) found.push_back(line);
        at = end + 1;
    }
    return found;
}

// Any positive number of milliseconds switches the report on; zero,
// negative numbers and words do not.
TEST_F(FrameDiag, FrameReportInterval) {
    struct Case {
        const char* value;   // null: unset
        const char* first;   // the first line, "" when off
    };
    const Case cases[] = {
        {nullptr, ""}, {"", ""}, {"0", ""}, {"-5", ""}, {"often", ""},
        {"1000", "corvane: frame report every 1000 ms\n"}, {"1", "corvane: frame report every 1 ms\n"},
    };
    for (const Case& c : cases) {
        set_env("PSX_FRAME_REPORT_MS", c.value);
        const Output o = capture([] {
            for (int i = 0; i < 200; ++i) {
                step();
                g_ticks += 16;
                g_counter += 16000000;
            }
        });
        if (!*c.first) {
            EXPECT_EQ(o.out, "") << (c.value ? c.value : "(unset)");
            continue;
        }
        EXPECT_EQ(o.out.substr(0, o.out.find('\n') + 1), c.first) << c.value;
    }
}

// With 1000 ms the report comes once per second of ticks, on the first
// frame at or past the mark.
TEST_F(FrameDiag, FrameReportComesOncePerInterval) {
    runtime_switches.frame_report_ms = 1000;
    std::vector<u64> at;
    for (int i = 0; i < 400; ++i) {   // 400 frames of 10 ms: 3.99 s after the first
        const Output o = capture([] { step(); });
        if (!lines_with(o.out, "corvane: frames=").empty()) at.push_back(g_ticks - 5000);
        g_ticks += 10;
        g_counter += 10000000;
    }
    EXPECT_EQ(at, (std::vector<u64>{1000, 2000, 3000}));
}

// The report's fields on scripted counters: rates by ticks, busy shares by
// counter time, and all the shares 0 when no counter time passed.
TEST_F(FrameDiag, FrameReportArithmetic) {
    runtime_switches.frame_report_ms = 500;
    struct Case {
        u64 frames, ticks_ms, counter_ms, pacer_ms;   // since the line before
        const char* line;
    };
    const Case cases[] = {
        {60, 1000, 1000, 250,
         "corvane: frames=61 elapsed_ms=1000 fps=60.0 avg_fps=61.0 emu_busy=75.0% render_busy=0.0% dynres=0 load=0.00 "
         "gen_fps=0.0 real_fps=0.0"},
        {30, 1000, 0, 100,
         "corvane: frames=91 elapsed_ms=2000 fps=30.0 avg_fps=45.5 emu_busy=0.0% render_busy=0.0% dynres=0 load=0.00 "
         "gen_fps=0.0 real_fps=0.0"},
        {25, 500, 500, 100,
         "corvane: frames=116 elapsed_ms=2500 fps=50.0 avg_fps=46.4 emu_busy=80.0% render_busy=0.0% dynres=0 load=0.00 "
         "gen_fps=0.0 real_fps=0.0"},
        {10, 500, 1000, 1000,
         "corvane: frames=126 elapsed_ms=3000 fps=20.0 avg_fps=42.0 emu_busy=0.0% render_busy=0.0% dynres=0 load=0.00 "
         "gen_fps=0.0 real_fps=0.0"},
    };
    Output first = capture([] { step(); });
    ASSERT_EQ(first.out, "corvane: frame report every 500 ms\n");
    for (const Case& c : cases) {
        g_frames += c.frames - 1;
        g_ticks += c.ticks_ms;
        g_counter += c.counter_ms * 1000000;
        host_perf_diag_add(FRAME_DIAG_PACER_WAIT, c.pacer_ms * 1000000);
        const Output o = capture([] { step(); });
        EXPECT_EQ(o.out, std::string(c.line) + "\n");
    }
}

// The interval and bench window of the performance diagnostics: what is
// taken, clamped or refused with its line, and the defaults kept.
TEST_F(FrameDiag, PerfDiagSettings) {
    struct Case {
        const char* interval;   // PSX_RUNTIME_PERF_DIAG_MS, null: unset
        const char* bench;      // PSX_BENCH_WINDOW, null: unset
        const char* out;
        const char* err;
    };
    const char* k_bench_err = "(expected start:end, start >= 1, end > start)\n";
    const Case cases[] = {
        {nullptr, nullptr, "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", ""},
        {"100", nullptr, "corvane: runtime perf diagnostics enabled: interval=250 ms\n", ""},
        {"700000", nullptr, "corvane: runtime perf diagnostics enabled: interval=600000 ms\n", ""},
        {"1500", nullptr, "corvane: runtime perf diagnostics enabled: interval=1500 ms\n", ""},
        {"99999999999999999999999", nullptr, "corvane: runtime perf diagnostics enabled: interval=600000 ms\n", ""},
        {"5s", nullptr, "corvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='5s'\n"},
        {"", nullptr, "corvane: runtime perf diagnostics enabled: interval=5000 ms\n",
         "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS=''\n"},
        {nullptr, "100:200", "corvane: runtime perf diagnostics enabled: interval=5000 ms, bench=100:200\n", ""},
        {nullptr, "1:99", "corvane: runtime perf diagnostics enabled: interval=5000 ms, bench=1:99\n", ""},
        {nullptr, "0:10", "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "'0:10' "},
        {nullptr, "10:10", "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "'10:10' "},
        {nullptr, "20:10", "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "'20:10' "},
        {nullptr, "10:", "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "'10:' "},
        {nullptr, "10:20x", "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "'10:20x' "},
        {nullptr, "", "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "'' "},
        {nullptr, "-1:20", "corvane: runtime perf diagnostics enabled: interval=5000 ms\n", "'-1:20' "},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.interval ? c.interval : "(unset)") + " / " + (c.bench ? c.bench : "(unset)");
        runtime_switches = RuntimeSwitches();
        runtime_switches.runtime_perf_diag = true;
        runtime_switches.runtime_perf_diag_ms_set = c.interval != nullptr;
        runtime_switches.runtime_perf_diag_ms = c.interval ? c.interval : "";
        runtime_switches.bench_window_set = c.bench != nullptr;
        runtime_switches.bench_window = c.bench ? c.bench : "";
        host_frame_diag_reset();
        const Output o = capture([] { step(); step(); });
        EXPECT_EQ(o.out, c.out) << what;
        const std::string err =
            c.err[0] == '\'' ? std::string("corvane: ignoring invalid PSX_BENCH_WINDOW=") + c.err + k_bench_err : c.err;
        EXPECT_EQ(o.err, err) << what;
    }
}

// The switch itself: on when set, not empty and not starting with "0";
// off, the diagnostics print nothing and keep no totals but the pacer's.
TEST_F(FrameDiag, PerfDiagSwitch) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"01", false}, {"1", true}, {"yes", true}};
    for (const auto& c : cases) {
        set_env("PSX_RUNTIME_PERF_DIAG", c.value);
        const Output o = capture([] { step(); });
        EXPECT_EQ(host_perf_diag_enabled(), c.on) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(!lines_with(o.out, "perf diagnostics enabled").empty(), c.on) << (c.value ? c.value : "(unset)");
    }
}

// Scripted frames through a bench window of 3:6: every frame 2 ms of
// autocapture, 3 ms of pacer, 1 ms of provider poll and 7 interpreted
// instructions, 20 ms of counter time of which 14 ms are guest work
// between the frame's end and the next step.
struct BenchRun {
    std::string out;
    u32 bench_lines;
};
BenchRun run_bench(u64 first_frame, u64 frames) {
    g_frames = first_frame - 1;
    BenchRun r{"", 0};
    for (u64 i = 0; i < frames; ++i) {
        testing::internal::CaptureStdout();
        ++g_frames;
        host_frame_diagnostics();
        const std::string out = testing::internal::GetCapturedStdout();
        r.out += out;
        r.bench_lines += (u32)lines_with(out, "[BENCH]").size();
        host_perf_diag_add(FRAME_DIAG_AUTOCAPTURE, 2000000);
        host_perf_diag_add(FRAME_DIAG_PACER_WAIT, 3000000);
        host_perf_diag_add(FRAME_DIAG_AUTOCOMPILE_POLL, 1000000);
        for (int k = 0; k < 7; ++k) cpu_dispatch_count_instruction();
        g_counter += 6000000;
        host_perf_diag_frame_end();
        g_counter += 14000000;
    }
    return r;
}

TEST_F(FrameDiag, BenchWindowDifferences) {
    runtime_switches.runtime_perf_diag = true;
    runtime_switches.bench_window_set = true;
    runtime_switches.bench_window = "3:6";
    host_frame_diag_reset();
    const BenchRun r = run_bench(1, 10);
    EXPECT_EQ(r.bench_lines, 1u) << r.out;
    const std::vector<std::string> bench = lines_with(r.out, "[BENCH]");
    ASSERT_EQ(bench.size(), 1u);
    // Three frames of 20 ms between the snapshots at the steps of frames 3
    // and 6; the guest work of a frame counts at the next step.
    EXPECT_EQ(bench[0],
              "[BENCH] window=3:6 frames=3 wall_ms=60.000 guest_work_ms=42.000 pacer_ms=9.000 autocapture_main_ms=6.000 "
              "provider_poll_ms=3.000 dirty_insns=+21 dirty_dispatches=+0 overlay_native=+0 overlay_interp=+0 "
              "overlay_loads=+0 overlay_invalidations=+0 overlay_unregistered=+0 overlay_stale=+0 "
              "overlay_revalidations=+0 capture_triggers=+0 capture_overlays=+0 capture_last_dispatch_delta=0");

    // A window whose start frame has passed never prints.
    host_frame_diag_reset();
    const BenchRun late = run_bench(4, 10);
    EXPECT_EQ(late.bench_lines, 0u) << late.out;
}

// The cadence line: a baseline at the first frame, then a line whenever
// the interval of counter time has passed, with rates per second of it.
TEST_F(FrameDiag, CadenceLineRates) {
    runtime_switches.runtime_perf_diag = true;
    runtime_switches.runtime_perf_diag_ms_set = true;
    runtime_switches.runtime_perf_diag_ms = "250";
    host_frame_diag_reset();
    const BenchRun r = run_bench(1, 30);   // steps every 20 ms: lines at 260 and 520 ms
    const std::vector<std::string> lines = lines_with(r.out, "runtime cadence");
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // 13 frames in 260 ms; 13 x 14 ms guest work, 3 ms pacer, 2 ms autocapture,
    // 1 ms poll and 7 instructions a frame.
    EXPECT_EQ(lines[0],
              "corvane: runtime cadence: guest=50.00 Hz, spu=0.0 Hz, audio_fill=0.0 ms, underruns=+0, overflows=+0, "
              "corr=+0.00000; GL upload=0.0 calls/s 0.0 rect/s 0.00 Mpix/s, cpu=0.0 tex=0.0 draw=0.0 ms/s; work "
              "guest=700.0 pacer=150.0 autocapture=100.0 provider_poll=50.0 ms/s, dirty=350 insn/s 0 dispatch/s; overlay "
              "native=+0 interp=+0 hot_native_owner=0x00000000/activations>=+0 shadow=+0 div=+0 first_div=0x00000000 "
              "loads=+0 revalidations=+0 load_wall=0.0 ms max=0.0 last=0.0 ms; capture triggers=+0 overlays=+0 "
              "last_dispatch_delta=0");
    EXPECT_EQ(lines[1], lines[0]) << "the second interval runs the same way";
}

// The readout in a window on SDL's dummy driver.
class FpsReadout : public FrameDiag {
  protected:
    void SetUp() override {
        FrameDiag::SetUp();
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("Game", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        host_set_game_window(window_);
        host_set_frontend_mode(FrontendMode{});
        host_run_options() = RunOptions();
        host_install_menu_hooks();   // the hotkeys restore the title through it
        runtime_switches.fps_telemetry = true;
        menu_hotkeys_reset();
    }
    void TearDown() override {
        set_video_standard(false);
        host_set_gl_started(false);
        host_run_options() = RunOptions();
        menu_install_host(nullptr);
        host_set_game_window(nullptr);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        FrameDiag::TearDown();
    }
    // `frames` frames spread evenly over `ms` of counter time after the
    // first readout frame; the output of them all.
    Output run(u32 frames, u64 ms) {
        return capture([&] {
            step();
            for (u32 i = 1; i <= frames; ++i) {
                g_counter += (ms * 1000000 + frames - 1) / frames;   // the last step at or just past `ms`
                step();
            }
        });
    }
    std::string title() const { return SDL_GetWindowTitle(window_); }
    SDL_Window* window_ = nullptr;
};

TEST_F(FpsReadout, TitleAndLineOncePerSecond) {
    struct Case {
        bool pal;
        u32 frames;
        bool interpolation;
        i32 interpolation_fps;
        const char* title;
        const char* line;
    };
    const Case cases[] = {
        {true, 50, false, 0, "Game  [Game 50 fps 1.00x]", "[FPS] game: 50.0 fps (1.00x) | frames: 51\n"},
        {true, 25, false, 0, "Game  [Game 25 fps 0.50x]", "[FPS] game: 25.0 fps (0.50x) | frames: 26\n"},
        {false, 60, false, 0, "Game  [Game 60 fps 1.00x]", "[FPS] game: 60.0 fps (1.00x) | frames: 61\n"},
        {false, 120, true, 144, "Game  [Game 120 fps 2.00x | Display 144 fps]", "[FPS] game: 120.0 fps (2.00x) | frames: 121\n"},
    };
    for (const Case& c : cases) {
        menu_hotkeys_reset();
        SDL_SetWindowTitle(window_, "Game");
        set_video_standard(c.pal);
        host_run_options().frame_interpolation = c.interpolation;
        host_run_options().frame_interpolation_fps = c.interpolation_fps;
        host_set_gl_started(c.interpolation);
        g_frames = 0;
        const Output before = run(c.frames - 1, 990);
        EXPECT_EQ(before.err, "") << "nothing before a second: " << c.title;
        EXPECT_EQ(title(), "Game") << c.title;
        g_frames = 0;
        menu_hotkeys_reset();
        const Output o = run(c.frames, 1000);
        EXPECT_EQ(o.err, c.line);
        EXPECT_EQ(title(), c.title);
    }
}

// The base title is kept across lines and comes back when the readout is
// turned off; a long title is cut at 255 characters.
TEST_F(FpsReadout, BaseTitleKeptRestoredAndCut) {
    set_video_standard(true);
    run(50, 1000);
    run(49, 1000);   // the window restarted at the last line: 50 frames in this second
    EXPECT_EQ(title(), "Game  [Game 50 fps 1.00x]") << "the rates follow the saved title, not the decorated one";
    menu_toggle_fps_readout();
    EXPECT_EQ(title(), "Game");
    const Output off = run(50, 1000);
    EXPECT_EQ(off.err, "") << "off: no lines";
    EXPECT_EQ(title(), "Game");

    const std::string base(250, 'x');
    SDL_SetWindowTitle(window_, base.c_str());
    menu_toggle_fps_readout();   // on again: the title is saved afresh
    run(50, 1000);
    EXPECT_EQ(title(), (base + "  [Game 50 fps 1.00x]").substr(0, 255));
}

// Headless: no title, but the line still comes.
TEST_F(FpsReadout, HeadlessPrintsOnly) {
    FrontendMode headless;
    headless.headless = true;
    host_set_frontend_mode(headless);
    set_video_standard(true);
    const Output o = run(50, 1000);
    host_set_frontend_mode(FrontendMode{});
    EXPECT_EQ(o.err, "[FPS] game: 50.0 fps (1.00x) | frames: 51\n");
    EXPECT_EQ(title(), "Game");
}

// A sample at every 128th frame into the 512-entry ring, which wraps while
// the count grows; the deepest depth and the last frame are kept.
TEST(StackSamples, RingEveryStrideFrames) {
    const StackProfile before = host_stack_profile();
    const u32 base_kb = before.max_kb + 1000;
    const u32 samples = STACK_SAMPLE_RING + 8;
    for (u32 f = 1; f <= samples * STACK_SAMPLE_STRIDE; ++f) {
        const u32 kb = f == 300 ? base_kb + 50 : base_kb + (f % 7);   // the deepest at a frame that is not sampled
        host_note_stack_sample(f, kb);
    }
    const StackProfile p = host_stack_profile();
    EXPECT_EQ(p.count - before.count, samples);
    EXPECT_EQ(p.max_kb, base_kb + 50);
    EXPECT_EQ(p.now.frame, samples * STACK_SAMPLE_STRIDE);
    // The ring holds the last 512 samples: the first 8 were overwritten.
    for (u32 i = 0; i < samples; ++i) {
        const StackSample s = host_stack_sample_get(before.count + i);
        const u32 want = i < 8 ? (i + STACK_SAMPLE_RING + 1) * STACK_SAMPLE_STRIDE : (i + 1) * STACK_SAMPLE_STRIDE;
        ASSERT_EQ(s.frame, want) << "sample " << i;
        ASSERT_EQ(s.kb, base_kb + (want % 7)) << "sample " << i;
    }
}

}  // namespace
