// The runtime switch record: each switch's name, default and reading rule.
#include "platform/switches.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/env.h"

namespace {

// One row of the table: set a single variable, read the whole record, and test one fact about it.
// A new switch or rule needs only a new row.
struct Case {
    const char* name;
    const char* value;   // null: unset
    // Receives the complete record, so a row can check a nested field such as
    // native_tier.image_warm or two fields at once, as the PSX_SCREEN row does with screen_set and
    // screen.
    std::function<bool(const RuntimeSwitches&)> holds;
    // Printed only when the row fails, to state the rule that was broken.
    const char* what;
};

// Sets or clears one variable, builds a new record from the store and clears the variable again,
// so no row sees the value of the one before it. It returns its own record and leaves the global
// runtime_switches alone. An earlier value of the variable is not restored.
RuntimeSwitches read_with(const char* name, const char* value) {
    if (value) env_set(name, value);
    else env_unset(name);
    RuntimeSwitches s = runtime_switches_from_store();
    // The row's check runs after this, so text fields such as screen and bench_window must still
    // hold their value once the variable is gone.
    env_unset(name);
    return s;
}

TEST(RuntimeSwitches, DefaultsAndReadingRules) {
    // The switches do not share one rule for "0", and the rows pin the differences. PSX_MMIO_WAIT
    // looks at the first character, so "01" turns it off; PSX_SPU_SAMPLE_EVENTS compares the whole
    // text, so "00" leaves it on. Small sizes are raised to a minimum, as a recursion limit of 5
    // becomes 32, but an unknown restore mode of 7 becomes -1, not the nearest mode. Some numbers
    // follow C prefixes, so "010" is 8 and "0x10" is 16, while "250ms" is read up to the first
    // letter.
    const Case cases[] = {
        {"PSX_LOAD_DELAY", nullptr, [](auto& s) { return s.load_delay; }, "on by default"},
        {"PSX_LOAD_DELAY", "0", [](auto& s) { return !s.load_delay; }, "off when it starts with 0"},
        {"PSX_LOAD_DELAY", "", [](auto& s) { return s.load_delay; }, "empty keeps the default"},
        {"PSX_MMIO_WAIT", "01", [](auto& s) { return !s.mmio_wait; }, "only the first character counts"},
        {"PSX_POLL_PROOF", "8", [](auto& s) { return s.poll_proof == 8; }, "a number"},
        {"PSX_EVENT_STEP_CONSERVATIVE", "1", [](auto& s) { return s.event_step_conservative; }, "on with 1"},
        {"PSX_EVENT_STEP_CONSERVATIVE", "yes", [](auto& s) { return !s.event_step_conservative; }, "only 1 switches it on"},
        {"PSX_SPU_SAMPLE_EVENTS", "00", [](auto& s) { return s.spu_sample_events; }, "off only for exactly 0"},
        {"PSX_SPU_SAMPLE_EVENTS", "0", [](auto& s) { return !s.spu_sample_events; }, "off for 0"},
        {"PSX_PRECISE_SLICE", "1", [](auto& s) { return s.precise_slice; }, "armed by exactly 1"},
        {"PSX_PRECISE_SLICE", "10", [](auto& s) { return !s.precise_slice; }, "not by 10"},
        {"PSX_RECURSION_LIMIT", nullptr, [](auto& s) { return s.recursion_limit == 256; }, "256 by default"},
        {"PSX_RECURSION_LIMIT", "5", [](auto& s) { return s.recursion_limit == 32; }, "at least 32"},
        {"PSX_MIXED_STACK_KB", "10", [](auto& s) { return s.mixed_stack_kb == 64; }, "at least 64"},
        {"PSX_MIXED_STACK_KB", "", [](auto& s) { return s.mixed_stack_kb == 700; }, "empty: 700"},
        {"PSX_FIBER_STACK_KB", "100", [](auto& s) { return s.fiber_stack_kb == 256; }, "at least 256"},
        {"PSX_SAME_THREAD_RESTORE", "7", [](auto& s) { return s.same_thread_restore == -1; }, "out of range: automatic"},
        {"PSX_SAME_THREAD_RESTORE", "2", [](auto& s) { return s.same_thread_restore == 2; }, "a mode"},
        {"PSX_EXC_CLEAR_RESUME_LATCH", "0", [](auto& s) { return !s.exc_clear_resume_latch; }, "off for 0"},
        {"PSX_HLE_SCHEDULER", "", [](auto& s) { return s.hle_scheduler == -1; }, "empty: the configured default"},
        {"PSX_HLE_SCHEDULER", "no", [](auto& s) { return s.hle_scheduler == 1; }, "anything but 0 is on"},
        {"PSX_FORCE_INTERP", "0", [](auto& s) { return !s.force_interp; }, "0 is off"},
        {"PSX_FORCE_INTERP", "x", [](auto& s) { return s.force_interp; }, "set and not 0 is on"},
        {"PSX_KERNEL_BLESS", "0", [](auto& s) { return !s.kernel_bless; }, "off when it starts with 0"},
        {"PSX_XPROBE_FRAME_TRIP", "0x10", [](auto& s) { return s.xprobe_frame_trip == 16; }, "any base"},
        {"PSX_XPROBE_WATCH", "", [](auto& s) { return s.xprobe_watch_set && s.xprobe_watch.empty(); }, "set though empty"},
        {"PSX_SCREEN", "crt", [](auto& s) { return s.screen_set && s.screen == "crt"; }, "a model name"},
        {"PSX_BIOS_HLE", nullptr, [](auto& s) { return s.bios_hle == -1; }, "unset leaves the configured value"},
        {"PSX_BIOS_HLE", "", [](auto& s) { return s.bios_hle == 0; }, "set but empty overrides with off"},
        {"PSX_EXIT_HALT", "1", [](auto& s) { return s.exit_halt; }, "on"},
        {"PSX_OVERLAY_IMAGE_WARM", nullptr, [](auto& s) { return s.native_tier.image_warm; }, "warm-up on by default"},
        {"PSX_OVERLAY_IMAGE_WARM", "", [](auto& s) { return s.native_tier.image_warm; }, "empty keeps warm-up on"},
        {"PSX_OVERLAY_IMAGE_WARM", "no", [](auto& s) { return !s.native_tier.image_warm; }, "n turns warm-up off"},
        {"PSX_OVERLAY_UNIT_DEFER", "N", [](auto& s) { return !s.native_tier.unit_defer; }, "N turns unit defer off"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "", [](auto& s) { return !s.native_tier.irq_ratelimit_set; }, "empty: no rate limit"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "010", [](auto& s) { return s.native_tier.irq_ratelimit == 8; }, "octal"},
        {"PSX_OVERLAY_DIFF_ADDR", "0x80012000", [](auto& s) { return s.native_tier.diff_addr == 0x80012000u; }, "hex"},
        {"PSX_NATIVE_BLOCK", "1, 2", [](auto& s) { return s.native_tier.native_block == "1, 2"; }, "the text as given"},
        {"PSX_POST_LOAD_PROBE", nullptr, [](auto& s) { return !s.post_load_probe; }, "off by default"},
        {"PSX_POST_LOAD_PROBE", "1", [](auto& s) { return s.post_load_probe; }, "on with 1"},
        {"PSX_FRAME_REPORT_MS", "250ms", [](auto& s) { return s.frame_report_ms == 250; }, "atoi"},
        {"PSX_FRAME_REPORT_MS", nullptr, [](auto& s) { return s.frame_report_ms == 0; }, "off by default"},
        {"PSX_RUNTIME_PERF_DIAG", "0x", [](auto& s) { return !s.runtime_perf_diag; }, "off when it starts with 0"},
        {"PSX_RUNTIME_PERF_DIAG", "on", [](auto& s) { return s.runtime_perf_diag; }, "set and not 0 is on"},
        {"PSX_RUNTIME_PERF_DIAG_MS", "", [](auto& s) { return s.runtime_perf_diag_ms_set; }, "set though empty"},
        {"PSX_BENCH_WINDOW", "10:20", [](auto& s) { return s.bench_window_set && s.bench_window == "10:20"; }, "as given"},
        {"PSX_BENCH_WINDOW", nullptr, [](auto& s) { return !s.bench_window_set; }, "unset"},
        {"PSX_RP_NOPREV", "0", [](auto& s) { return !s.rp_noprev; }, "0 counts as off"},
        {"PSX_RP_NOPREV", "1", [](auto& s) { return s.rp_noprev; }, "1 is on"},
        {"PSX_RP_NOPREV", "", [](auto& s) { return !s.rp_noprev; }, "empty is off"},
        {"PSX_RP_DEBUG", "2", [](auto& s) { return s.rp_debug == 2; }, "atoi"},
        {"PSX_RP_DEBUG", nullptr, [](auto& s) { return s.rp_debug == 0; }, "off by default"},
    };
    // EXPECT lets the remaining rows run after a failure. The message replaces a null value with
    // "(unset)", because a null character pointer must not be streamed.
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds(read_with(c.name, c.value))) << c.name << "=" << (c.value ? c.value : "(unset)") << ": " << c.what;
}

// Works on the global record, unlike the table test. Changing the store has no effect on it until
// runtime_switches_read runs again.
TEST(RuntimeSwitches, ReadOnceIntoTheRecord) {
    env_set("PSX_POLL_PROOF", "3");
    runtime_switches_read();
    // The store now says 9 while the record was filled with 3, so the check below tells a stored
    // copy from a live lookup.
    env_set("PSX_POLL_PROOF", "9");
    EXPECT_EQ(runtime_switches.poll_proof, 3) << "later changes of the store are not seen";
    env_unset("PSX_POLL_PROOF");
    // The second read must replace the old 3 with the default 0, not keep it because the variable
    // is missing. It also leaves the shared record without this test's value.
    runtime_switches_read();
    EXPECT_EQ(runtime_switches.poll_proof, 0);
}

}  // namespace
