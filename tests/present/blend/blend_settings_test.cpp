// The switches of temporal blending without a context: which calls of
// set_interpolation switch it on and at which rate, the lines they print,
// which calls forget the captures, the suspension and the blend mode.
#include <gtest/gtest.h>

#include <string>

#include "platform/env.h"
#include "present/blend/blend_internal.h"
#include "present/blend/present_blend.h"
#include "present/present_frame.h"
#include "present/present_setup.h"

namespace {
// set_interpolation with its line captured; `n` receives its answer.
std::string call(i32 on, double host, double present, double guest, i32 mode, i32* n = nullptr) {
    // Only one capture of standard output can be open at a time in googletest, so this helper must
    // not be called while another capture is running.
    testing::internal::CaptureStdout();
    const i32 got = set_interpolation(on, host, present, guest, mode);
    const std::string out = testing::internal::GetCapturedStdout();
    if (n) *n = got;
    return out;
}

// A history as after two captures, so that a reset shows.
void pretend_captured() {
    // Writes straight into the state that the blending code itself uses, so no context or real
    // present is needed. Each value differs from what a reset leaves, for example last_kind 0
    // against -1.
    BlendState& b = blend_state();
    b.sources = 2;
    b.image_width = 320, b.image_height = 240;
    b.last_kind = 0;
    b.cadence.capture_deadline = 1000.0;
}
// The count of sources stands for the whole history here; the other fields are checked once, at
// the end of the rate steps.
bool history_kept() { return blend_state().sources == 2; }

// The blend state and the environment outlive a single test, so both are put back before and after
// each one.
class BlendSettings : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        call(0, 0.0, 0.0, 59.94, 0);
        present_set_blend_suspended(false);
        // Clears the history directly, whether or not the two calls above have already done so.
        present_blend_reset();
        env_unset("PSX_GL_INTERP_DIAG");
    }
};
}  // namespace

TEST_F(BlendSettings, OnOnlyWithinTheRatesAndWithTheirLine) {
    const struct {
        const char* name;
        double host, present, guest;
        i32 mode;
        bool on;
        // The expected present_hz. With present at 0.0 it is the larger of host and guest: 60 and
        // 59.94 give 60, 60 and 75 give 75. A requested 144 wins over a 60 Hz host, and a refused
        // call leaves 0.
        double rate;
        const char* line;
    } cases[] = {
        {"a 60 Hz host, a 59.94 Hz guest", 60.0, 0.0, 59.94, 0, true, 60.0,
         "corvane: GL temporal frame blending enabled: 60.0 presents/s from 59.940 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {"a 75 Hz guest on a 60 Hz host runs at 75", 60.0, 0.0, 75.0, 0, true, 75.0,
         "corvane: GL temporal frame blending enabled: 75.0 presents/s from 75.000 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {"a requested present rate over the host's", 60.0, 144.0, 59.94, 1, true, 144.0,
         "corvane: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest frames/s on the render "
         "thread (change-adaptive blend; no motion vectors)\n"},
        {"hold mode", 144.0, 0.0, 50.0, 2, true, 144.0,
         "corvane: GL temporal frame blending enabled: 144.0 presents/s from 50.000 guest frames/s on the render "
         "thread (hold, in-between frames from render passes; no motion vectors)\n"},
        {"a rate above 1000", 1200.0, 0.0, 60.0, 0, false, 0.0,
         "corvane: GL temporal frame blending disabled (host 1200.0 Hz)\n"},
        {"a guest below 1", 60.0, 0.0, 0.5, 0, false, 0.0,
         "corvane: GL temporal frame blending disabled (host 60.0 Hz)\n"},
    };
    // Nothing is reset between cases, so the refused ones, which come after accepted ones, also
    // show that the old rates are cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        i32 n = 0;
        EXPECT_EQ(call(1, c.host, c.present, c.guest, c.mode, &n), c.line);
        // The answer is the length of the printed line, its newline included.
        EXPECT_EQ(n, (i32)std::string(c.line).size());
        const BlendState& b = blend_state();
        EXPECT_EQ(b.enabled != 0, c.on);
        EXPECT_EQ(b.present_hz, c.rate);
        EXPECT_EQ(b.guest_hz, c.on ? c.guest : 0.0);
        // The mode is taken over even by a refused call: the case above 1000 passes mode 0 right
        // after hold mode, and hold must be off again.
        EXPECT_EQ(b.adaptive != 0, c.mode == 1);
        EXPECT_EQ(b.hold != 0, c.mode == 2);
    }
    EXPECT_EQ(call(0, 144.0, 0.0, 59.94, 0), "corvane: GL temporal frame blending disabled (host 144.0 Hz)\n");
    EXPECT_EQ(blend_state().enabled, 0);
}

TEST_F(BlendSettings, AChangeOfTheOnStateOrARateForgetsTheCaptures) {
    // Each step is judged against the arguments of the step before it, so the order matters.
    // Raising the host from 60 to 75 keeps the captures because the requested 144 still sets the
    // present rate.
    const struct {
        const char* name;
        i32 on;
        double host, present, guest;
        i32 mode;
        bool kept;
    } steps[] = {
        {"switched on", 1, 60.0, 144.0, 59.94, 0, false},
        {"the same arguments again", 1, 60.0, 144.0, 59.94, 0, true},
        {"the mode alone", 1, 60.0, 144.0, 59.94, 1, true},
        {"another host refresh under a requested rate", 1, 75.0, 144.0, 59.94, 1, true},
        {"another present rate", 1, 60.0, 120.0, 59.94, 1, false},
        {"another guest rate", 1, 60.0, 120.0, 50.0, 1, false},
        {"switched off", 0, 60.0, 120.0, 50.0, 1, false},
        {"switched off again", 0, 60.0, 120.0, 50.0, 1, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Filled in again for each step, since the step before may have emptied it.
        pretend_captured();
        call(s.on, s.host, s.present, s.guest, s.mode);
        EXPECT_EQ(history_kept(), s.kept);
    }
    // What a reset leaves.
    const BlendState& b = blend_state();
    // The last step was a reset, so the values from pretend_captured must be gone. The weights
    // were never changed by it; they show the full range from 0 to 1.
    EXPECT_EQ(b.image_width, 0);
    EXPECT_EQ(b.last_kind, -1);
    EXPECT_EQ(b.cadence.capture_deadline, 0.0);
    EXPECT_EQ(b.alpha_from, 0.0);
    EXPECT_EQ(b.alpha_to, 1.0);
}

TEST_F(BlendSettings, SuspensionResetsOnceAndTheModeAloneNever) {
    // Switching on forgets the captures itself, so it has to come before the pretended history.
    call(1, 60.0, 144.0, 59.94, 0);
    pretend_captured();
    present_set_blend_suspended(true);
    EXPECT_FALSE(history_kept());
    // Refilled so that a second reset, if one happened, would be seen.
    pretend_captured();
    present_set_blend_suspended(true);
    EXPECT_TRUE(history_kept()) << "suspended twice: one reset";
    present_set_blend_suspended(false);
    EXPECT_FALSE(history_kept()) << "resumed";
    pretend_captured();
    set_interpolation_blend(2);
    EXPECT_TRUE(history_kept());
    EXPECT_EQ(blend_state().hold, 1);
    set_interpolation_blend(1);
    // Hold and adaptive exclude each other: choosing mode 1 also ends mode 2.
    EXPECT_EQ(blend_state().hold, 0);
    EXPECT_EQ(blend_state().adaptive, 1);
}

TEST_F(BlendSettings, WithoutAContextNothingBlendsOrIsCaptured) {
    call(1, 60.0, 144.0, 59.94, 0);
    // Enabled only records the setting; being active needs a context as well, so the two differ
    // here.
    EXPECT_EQ(blend_state().enabled, 1);
    EXPECT_FALSE(present_blend_active());
    EXPECT_EQ(present_blend(0, 0, 0.5f, 0), 0);
}

TEST_F(BlendSettings, TheDiagnosticSwitchIsReadAtEveryCall) {
    const struct {
        const char* value;
        i32 diag;
    } cases[] = {{nullptr, 0}, {"1", 1}, {"yes", 1}, {"0", 0}, {"", 0}};
    // The values run in this order on one state, so "0" after "yes" shows that the flag is also
    // cleared, not just set.
    for (const auto& c : cases) {
        if (c.value) env_set("PSX_GL_INTERP_DIAG", c.value);
        else env_unset("PSX_GL_INTERP_DIAG");
        call(1, 60.0, 0.0, 59.94, 0);
        EXPECT_EQ(blend_state().diag, c.diag) << (c.value ? c.value : "unset");
    }
}
