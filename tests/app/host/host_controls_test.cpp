// The host control services: the mod setters' limits and log lines, the
// save-state notices, the scanline switch, and the post-load probe.
#include "app/frame/frame_pump.h"
#include "app/host/host_controls.h"
#include "app/diag/post_load_probe.h"
#include "app/options/run_options.h"
#include "gpu/renderer/renderer.h"
#include "input/host/input_release.h"
#include "input/menus/menu_hotkeys.h"
#include "platform/env.h"
#include "platform/switches.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {
// What one setter call gave back: its return value and everything it wrote to each stream, kept
// apart because the tests check which stream got the message.
struct Outcome {
    i32 result;
    std::string out, err;
};

// Runs the call with both streams captured. Both captures begin before the call, so nothing it
// prints is missed. Each must be ended by its GetCaptured call, because googletest aborts if a
// second capture of the same stream starts while one is open.
template <typename F>
Outcome capture(F call) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result is taken first; reading the captured text afterwards also puts the real stream
    // back.
    const i32 r = call();
    Outcome o{r, testing::internal::GetCapturedStdout(), ""};
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

// Run options live in one process-wide object that the setters write to. It is replaced with
// defaults before and after each test, so neither an earlier test nor a later one sees another's
// settings.
class HostControls : public testing::Test {
  protected:
    void SetUp() override { host_run_options() = RunOptions(); }
    void TearDown() override { host_run_options() = RunOptions(); }
};
}  // namespace

// Checks both edges of the accepted range, 60 and 1000, with the first refused value on either
// side, 59 and 1001. Zero lies outside that range but is accepted as a request to follow the
// display's refresh.
TEST_F(HostControls, InterpolatedFrameRate) {
    struct Case {
        u32 rate;
        i32 accepted;
        const char* line;   // on standard output when accepted, standard error when not
    };
    const Case cases[] = {
        {59, 0, "corvane: mod rejected invalid interpolated frame rate 59 FPS\n"},
        {1001, 0, "corvane: mod rejected invalid interpolated frame rate 1001 FPS\n"},
        {0, 1, "corvane: mod selected display-refresh presentation-only temporal blending; guest timing remains stock (no motion vectors)\n"},
        {60, 1, "corvane: mod selected presentation-only temporal blending at 60 presents/s; guest timing remains stock (no motion vectors)\n"},
        {1000, 1, "corvane: mod selected presentation-only temporal blending at 1000 presents/s; guest timing remains stock (no motion vectors)\n"},
    };
    for (const Case& c : cases) {
        host_run_options() = RunOptions();
        // Starting from the software renderer makes both outcomes visible: an accepted rate must
        // switch to OpenGL, and a refused one must leave this value as it is.
        host_run_options().renderer = RENDERER_SOFTWARE;
        const Outcome got = capture([&] { return host_set_interpolated_frame_rate(c.rate); });
        EXPECT_EQ(got.result, c.accepted) << c.rate;
        // The message moves with the verdict, so a refusal printed on standard output would fail
        // here even if its text were right.
        EXPECT_EQ(c.accepted ? got.out : got.err, c.line) << c.rate;
        const RunOptions& o = host_run_options();
        EXPECT_EQ(o.frame_interpolation, c.accepted == 1) << c.rate;
        // Accepting a rate changes more than the rate: it also forces the OpenGL renderer and
        // turns vsync off. For rate 0 the stored value is 0 as well, not a resolved refresh rate.
        if (c.accepted) {
            EXPECT_EQ(o.renderer, RENDERER_OPENGL);
            EXPECT_EQ(o.vsync, 0);
            EXPECT_EQ(o.frame_interpolation_fps, (i32)c.rate);
        } else {
            EXPECT_EQ(o.renderer, RENDERER_SOFTWARE);
        }
    }
}

// Unlike the frame-rate test, the options are not reset between rows. The checks after the loop
// therefore see the combined effect of the whole table, and the order of the rows matters.
TEST_F(HostControls, BlendSourceAndBezel) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so each row can carry its
        // own setter and argument.
        i32 (*call)();
        i32 accepted;
        const char* line;
    };
    const Case cases[] = {
        {"blend 0", [] { return host_set_interpolation_blend(0); }, 1, "corvane: frame-interpolation blend = linear crossfade\n"},
        {"blend 1", [] { return host_set_interpolation_blend(1); }, 1, "corvane: frame-interpolation blend = motion-adaptive clarity\n"},
        {"blend 2", [] { return host_set_interpolation_blend(2); }, 1,
         "corvane: frame-interpolation blend = hold (render passes supply in-between frames)\n"},
        {"blend 3", [] { return host_set_interpolation_blend(3); }, 0, "corvane: mod rejected invalid frame-interpolation blend 3\n"},
        {"source 0", [] { return host_set_interpolation_source(0); }, 1, "corvane: frame-interpolation source = every guest VBlank\n"},
        {"source 1", [] { return host_set_interpolation_source(1); }, 1, "corvane: frame-interpolation source = guest frame flips\n"},
        {"source 2", [] { return host_set_interpolation_source(2); }, 0, "corvane: mod rejected invalid frame-interpolation source 2\n"},
        {"bezel", [] { return host_set_bezel_artwork("art/bezel.png"); }, 1, "corvane: mod selected bezel artwork art/bezel.png\n"},
        {"empty bezel", [] { return host_set_bezel_artwork(""); }, 0, "corvane: mod rejected empty bezel artwork path\n"},
        {"null bezel", [] { return host_set_bezel_artwork(nullptr); }, 0, "corvane: mod rejected empty bezel artwork path\n"},
    };
    for (const Case& c : cases) {
        const Outcome got = capture(c.call);
        EXPECT_EQ(got.result, c.accepted) << c.what;
        EXPECT_EQ(c.accepted ? got.out : got.err, c.line) << c.what;
        // The other stream must stay empty, so a setter cannot report both success and refusal.
        EXPECT_EQ(c.accepted ? got.err : got.out, "") << c.what;
    }
    const RunOptions& o = host_run_options();
    // Each refused row comes after an accepted one of its kind, so these are the last good values:
    // blend 2 survives the refused 3, source 1 survives the refused 2, and the bezel path survives
    // both the empty and the null path.
    EXPECT_EQ(o.interpolation_blend, 2);
    EXPECT_EQ(o.interpolation_source, 1);
    EXPECT_EQ(o.bezel_path, "art/bezel.png");
    EXPECT_EQ(o.renderer, RENDERER_OPENGL);
}

// Both setters take two numbers, so one table serves them, with a and b as multiplier and release
// frames, or as divisor and instant budget. The load limits are 1024 and 60, both inclusive, and
// 0, 0 is valid there. For the disc, 0, 0 is refused because it asks for neither a divisor nor a
// budget.
TEST_F(HostControls, LoadAccelerationAndDiscSpeedLimits) {
    struct Case {
        const char* what;
        // Selects the setter and also which pair of stored overrides is compared.
        bool disc;
        u32 a, b;
        i32 accepted;
        i32 want_a, want_b;   // the stored overrides when accepted
    };
    // A disc divisor above zero takes precedence over the budget: 1, 99 stores divisor 1 and
    // leaves the budget at -1. A budget is stored only with divisor 0, and then up to 256. In
    // refused rows the two wanted values are placeholders that nothing reads.
    const Case cases[] = {
        {"load 1024, 60", false, 1024, 60, 1, 1024, 60}, {"load 1025, 0", false, 1025, 0, 0, 0, 0},
        {"load 0, 61", false, 0, 61, 0, 0, 0},           {"load 0, 0: uncapped", false, 0, 0, 1, 0, 0},
        {"disc 0, 0", true, 0, 0, 0, 0, 0},              {"disc 0, 257", true, 0, 257, 0, 0, 0},
        {"disc 1025, 5", true, 1025, 5, 0, 0, 0},        {"disc 0, 256: instant", true, 0, 256, 1, 0, 256},
        {"disc 4, 0: divisor, no budget", true, 4, 0, 1, 4, -1}, {"disc 1, 99", true, 1, 99, 1, 1, -1},
    };
    for (const Case& c : cases) {
        // A fresh set of options for each row, so that the -1 expected after a refusal cannot be
        // hidden by the previous row's override.
        host_run_options() = RunOptions();
        const Outcome got = capture([&] { return c.disc ? host_set_disc_speed(c.a, c.b) : host_set_load_acceleration(c.a, c.b); });
        EXPECT_EQ(got.result, c.accepted) << c.what;
        // These two setters print nothing on standard output, even when they accept, unlike the
        // interpolation and bezel setters above.
        EXPECT_EQ(got.out, "") << c.what;
        const RunOptions& o = host_run_options();
        if (!c.accepted) {
            // The refusal line repeats the caller's numbers unchanged, so it is built from the row
            // instead of being stored in the table.
            std::ostringstream line;
            if (c.disc) line << "corvane: mod rejected disc speed (divisor " << c.a << ", instant budget " << c.b << ")\n";
            else line << "corvane: mod rejected load acceleration (multiplier " << c.a << ", release frames " << c.b << ")\n";
            EXPECT_EQ(got.err, line.str()) << c.what;
            // An override of -1 means that no mod has set it. Zero could not serve for that,
            // because 0 is a valid stored value for both setters.
            EXPECT_EQ(c.disc ? o.mod_disc_divisor : o.mod_load_accel_multiplier, -1) << c.what;
            continue;
        }
        EXPECT_EQ(got.err, "") << c.what;
        EXPECT_EQ(c.disc ? o.mod_disc_divisor : o.mod_load_accel_multiplier, c.want_a) << c.what;
        EXPECT_EQ(c.disc ? o.mod_instant_budget : o.mod_load_accel_release_frames, c.want_b) << c.what;
    }
}

// The switch and the strength are handled separately: a bad strength is dropped, but the on or off
// request that came with it still takes effect.
TEST_F(HostControls, ScanlineStrengthOutOfRangeKeepsTheOld) {
    host_set_scanlines(true, 0.3f);
    EXPECT_TRUE(host_scanlines_enabled());
    EXPECT_FLOAT_EQ(host_scanline_strength(), 0.3f);
    host_set_scanlines(false, 1.5f);
    EXPECT_FALSE(host_scanlines_enabled()) << "the switch still changes";
    EXPECT_FLOAT_EQ(host_scanline_strength(), 0.3f);
    // NaN makes every ordered comparison false, so a test such as "below 0 or above 1" would let
    // it through. The setter has to refuse it all the same, and the strength stays 0.3.
    host_set_scanlines(true, std::nanf(""));
    EXPECT_FLOAT_EQ(host_scanline_strength(), 0.3f);
    // The upper limit itself is accepted.
    host_set_scanlines(true, 1.0f);
    EXPECT_FLOAT_EQ(host_scanline_strength(), 1.0f);
}

// The notice names the slot from 1; a good load arms the release settle, a
// failed one leaves it alone.
TEST_F(HostControls, SaveStateNotices) {
    // The hook is a plain function pointer, so its lambda cannot capture a local vector; a static
    // one can be named without a capture. It outlives the test body, hence the clear before use
    // when tests are repeated.
    static std::vector<std::string> notices;
    notices.clear();
    // Text and duration are joined into one string, so a single comparison at the end covers the
    // wording, the 2000 ms and the order of all four notices.
    menu_set_notice_hook([](const char* text, i32 ms) { notices.push_back(std::string(text) + " " + std::to_string(ms)); });
    // Starts with nothing pending; otherwise the check after the failed load could trip on a state
    // left by another test.
    input_release_clear();
    // The arguments are load or save, the slot counted from 0, and success. The return value is
    // the length of the notice: "Saved slot 1" has 12 characters, and "Save failed slot 12", for
    // slot index 11, has 19.
    EXPECT_EQ(host_notice_savestate_result(false, 0, true), 12);
    EXPECT_EQ(host_notice_savestate_result(false, 11, false), 19);
    EXPECT_EQ(host_notice_savestate_result(true, 2, false), 18);
    // This has to be checked before the successful load below, which does arm the settle.
    EXPECT_FALSE(input_release_pending()) << "a failed load arms nothing";
    EXPECT_EQ(host_notice_savestate_result(true, 2, true), 13);
    EXPECT_TRUE(input_release_pending());
    EXPECT_EQ(notices, std::vector<std::string>({"Saved slot 1 2000", "Save failed slot 12 2000", "Load failed slot 3 2000",
                                                 "Loaded slot 3 2000"}));
    // The pending settle and the hook both outlast this test, so they are cleared for the ones
    // that follow.
    input_release_clear();
    menu_set_notice_hook(nullptr);
}

// After a load the next frame presents afresh and the pacer starts over.
TEST_F(HostControls, AfterAStateLoadThePumpStartsFresh) {
    host_after_savestate_load();
    FpsReadoutWindow* fps = menu_fps_readout_window();
    // Both starting points must read zero after the load, so no counter or frame number from
    // before it carries into the readout.
    EXPECT_EQ(fps->start_counter, 0u);
    EXPECT_EQ(fps->start_frame, 0u);
}

namespace {
// A scripted machine for the probe: the GP0 count only moves when asked.
PostLoadProbeSample g_sample;
// The reader the probe calls for a sample. Each call moves the cycle count and the clock on by one
// fixed step, while the GP0 count and the PCs keep whatever the test last put in g_sample. A test
// that leaves gp0 alone therefore produces stalled frames.
void scripted(PostLoadProbeSample* out) {
    g_sample.cycles += 564480;
    g_sample.now_ns += 16683350;
    *out = g_sample;
}

// Counts the occurrences of a piece of text. The search resumes one character after each hit, so
// overlapping matches would count too.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Gives each probe test a zeroed sample, a reset probe and the scripted reader. The teardown also
// restores the environment variable and the switches, because tests here change them and they are
// process-wide.
class PostLoadProbe : public testing::Test {
  protected:
    void SetUp() override {
        g_sample = PostLoadProbeSample{};
        post_load_probe_reset();
        post_load_probe_install_reader(scripted);
    }
    void TearDown() override {
        post_load_probe_install_reader(nullptr);
        post_load_probe_reset();
        env_unset("PSX_POST_LOAD_PROBE");
        runtime_switches = RuntimeSwitches();
    }
};
}  // namespace

TEST_F(PostLoadProbe, OffWritesNothing) {
    // None of these settings may turn the probe on; values such as "yes" and "2" do not count as
    // on. The first entry stands for the variable being absent, so it is removed instead of being
    // set to an empty text.
    for (const char* value : {"", "0", "yes", "2"}) {
        if (*value) env_set("PSX_POST_LOAD_PROBE", value);
        else env_unset("PSX_POST_LOAD_PROBE");
        // The environment is read into runtime_switches at this call, so a changed variable has no
        // effect until it is read again.
        runtime_switches_read();
        post_load_probe_reset();
        post_load_probe_install_reader(scripted);
        testing::internal::CaptureStderr();
        // With the switch off, arming must do nothing: no header line is written, and the five
        // frames after it stay silent.
        post_load_probe_arm();
        for (int i = 0; i < 5; ++i) post_load_probe_frame(0, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "'" << value << "'";
        EXPECT_FALSE(post_load_probe_armed());
    }
}

// Thirty frames without GP0 traffic, then normal ones: thirty stalled lines,
// one STALL_END after 30 and the two "end" histograms; after the 32nd call
// only every 15th line; the 300th and the DONE line close it.
TEST_F(PostLoadProbe, StallsHistogramsAndThrottle) {
    // Sets the switch directly, so the test does not depend on how the environment is parsed.
    runtime_switches.post_load_probe = true;
    // The capture starts before arming because the header is written by the arm call and must be
    // the first text in the log.
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    EXPECT_TRUE(post_load_probe_armed());
    for (int i = 0; i < 30; ++i) {
        g_sample.irq_pc = 0;                      // the compiled resume PC stands in
        // Alternates between two PCs, so 30 stalled frames give 15 hits for each. The fixed func
        // value below goes into the same histogram and collects 30.
        g_sample.resume_pc = 0x80011000 + (u32)(i % 2) * 4;
        g_sample.func = 0x80012000;
        g_sample.live_pc = 0x80013000;
        post_load_probe_frame(0, 1);
    }
    for (int i = 30; i < 300; ++i) {
        // A moving GP0 count ends the stall. The first such frame is the 31st, which is why
        // STALL_END names #31 and a run of 30.
        g_sample.gp0 += 100;
        post_load_probe_frame(i % 2, 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(post_load_probe_armed());
    // Position 0, not just present: the armed line has to come before any frame line.
    EXPECT_EQ(err.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"), 0u);
    EXPECT_EQ(count_of(err, " gp0=0 "), 30);
    EXPECT_EQ(count_of(err, "post_load_probe STALL_END at #31 after 30 vblanks (irq_pc=0x00000000 "), 1);
    // Entries appear in the order in which they were first seen, not by count: the first frame's
    // PC, then its func, then the second frame's PC. The literal is split before each count
    // because a hex escape takes in every hex digit that follows it, and would swallow the digits
    // of the count.
    EXPECT_NE(err.find("post_load_probe stall_pcs (end): 0x80011000\xC3\x97" "15 0x80012000\xC3\x97" "30 0x80011004\xC3\x97" "15\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("post_load_probe live_pcs (end): 0x80013000\xC3\x97" "30\n"), std::string::npos);
    // Lines 1..32 and then 45, 60, ..., 300 (a multiple of 15 or the last).
    EXPECT_EQ(count_of(err, "post_load_probe #"), 32 + 18);
    // Frame 45 is a multiple of 15 and is written; 46 is neither a multiple nor stalled, so it is
    // skipped.
    EXPECT_NE(err.find("post_load_probe #45: "), std::string::npos);
    EXPECT_EQ(err.find("post_load_probe #46: "), std::string::npos);
    EXPECT_NE(err.find("post_load_probe #300: "), std::string::npos);
    // The log shows the change since the previous sample, not running totals: one reader step is
    // 564480 cycles and 16683350 ns, printed as 16.68 ms.
    EXPECT_NE(err.find("cyc=564480 host_ms=16.68 "), std::string::npos);
    // The GP0 total comes from the 270 frames after the stall, at 100 each.
    EXPECT_NE(err.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=27000\n"), std::string::npos);
    // One call past the 300 frames must not start the probe again.
    post_load_probe_frame(0, 0);
    EXPECT_FALSE(post_load_probe_armed()) << "no frames left";
}

// A ninth distinct PC finds no slot; a run still stalled at the end reports
// its histograms as "done-still-stalled".
TEST_F(PostLoadProbe, EightHistogramEntriesAndAnOpenStallAtTheEnd) {
    // GP0 never moves here, so all 300 frames belong to one stall that is still open when the
    // probe runs out.
    runtime_switches.post_load_probe = true;
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    for (int i = 0; i < 300; ++i) {
        // Nine PCs in rotation, from 0x80020000 to 0x80020020. The first is seen at frames 0, 9,
        // and so on up to 297, which makes 34 hits. The last arrives when the eight entries are
        // already taken. A nonzero irq_pc is recorded itself, so resume_pc is not needed.
        g_sample.irq_pc = 0x80020000 + (u32)(i % 9) * 4;
        g_sample.func = 0;   // zero PCs are not recorded
        post_load_probe_frame(0, 0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "post_load_probe #"), 300) << "stalled frames are always written";
    const size_t at = err.find("post_load_probe stall_pcs (done-still-stalled):");
    // Stops the test here if the line is missing, because substr would throw when given npos as
    // its start.
    ASSERT_NE(at, std::string::npos);
    // Cuts out this one line, so the addresses in the frame lines are not counted with it.
    const std::string line = err.substr(at, err.find('\n', at) - at);
    EXPECT_EQ(count_of(line, " 0x"), 8);
    EXPECT_EQ(line.find("0x80020020"), std::string::npos) << "the ninth PC";
    EXPECT_NE(line.find("0x80020000\xC3\x97" "34"), std::string::npos) << line;
    EXPECT_EQ(err.find("live_pcs"), std::string::npos) << "no live PC was seen";
}

// Arming again in the middle of a run restarts the frame numbering and writes a second header,
// without waiting for the first 300 frames to finish.
TEST_F(PostLoadProbe, ASecondLoadStartsOver) {
    runtime_switches.post_load_probe = true;
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    for (int i = 0; i < 10; ++i) post_load_probe_frame(0, 1);
    post_load_probe_arm();
    post_load_probe_frame(0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "armed (300 vblanks"), 2);
    // The colon belongs to the search text: without it, line #10 of the first run would match as
    // well.
    EXPECT_EQ(count_of(err, "post_load_probe #1: "), 2);
}
