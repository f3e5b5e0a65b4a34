/*
 * Turns the text variables of the settings store into one typed record. Small helpers each hold
 * one reading rule, and they differ in how they take an empty value and in which characters
 * decide. runtime_switches_from_store starts from the defaults in the record's declaration and
 * overwrites them field by field, with the native tier's part filled by a helper of its own. It
 * touches no global; runtime_switches_read copies its result into the shared record.
 */
#include "platform/switches.h"

#include <cctype>
#include <cstdlib>

#include "platform/env.h"

RuntimeSwitches runtime_switches;

namespace {

// The reading rules, one per kind of switch.
bool set(const char* name, std::string* v) { return env_get(name, v); }
// Treats an empty value like an unset one, so the rules built on it fall back to their default for
// both.
bool set_not_empty(const char* name, std::string* v) { return env_get(name, v) && !v->empty(); }
// Off when the value starts with '0' (unset: on).
bool default_on(const char* name) {
    std::string v;
    // Only the first character counts: "0", "00" and "0x1" all turn the switch off, while "no",
    // "false" and an empty value leave it on.
    return !(set_not_empty(name, &v) && v[0] == '0');
}
// On when the value starts with `on` (unset: off).
bool default_off(const char* name, char on) {
    std::string v;
    // With '1' as the character, "1" and "10" turn it on, but "true" and "yes" do not.
    return set_not_empty(name, &v) && v[0] == on;
}
// On when set, not empty and not starting with '0'.
bool on_unless_zero(const char* name) {
    std::string v;
    // Words are not understood here: "no" and "off" also turn the switch on, as neither starts
    // with '0'.
    return set_not_empty(name, &v) && v[0] != '0';
}
// Compares the whole value, so "00" or "0 " does not match "0".
bool exactly(const char* name, const char* text) {
    std::string v;
    return set(name, &v) && v == text;
}
// The fallback serves only an unset variable. One set to empty text or to a word goes through atoi
// and gives 0.
i32 atoi_or(const char* name, i32 fallback) {
    std::string v;
    return set(name, &v) ? std::atoi(v.c_str()) : fallback;
}
// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "10" gives 10.
u32 strtoul0(const char* name) {
    std::string v;
    return set_not_empty(name, &v) ? (u32)std::strtoul(v.c_str(), nullptr, 0) : 0;
}
// An empty value is an explicit 0 here, not -1: only an unset variable leaves the choice open.
i32 tristate(const char* name) {
    std::string v;
    if (!set(name, &v)) return -1;
    return !v.empty() && v[0] != '0' ? 1 : 0;
}

// Off when the value starts with '0', 'n' or 'N' (unset or empty: on).
bool on_unless_no(const char* name) {
    std::string v;
    // "no" and "N" turn it off, but "off" does not, since its first letter is not tested.
    return !(set_not_empty(name, &v) && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
}
// Leaves *out alone when there is no value, so the field keeps its default. The result tells a
// given 0 from no number at all; text without a number also returns true, with 0.
bool number_set(const char* name, u32* out) {
    std::string v;
    if (!set_not_empty(name, &v)) return false;
    *out = (u32)std::strtoul(v.c_str(), nullptr, 0);
    return true;
}

NativeTierSwitches native_tier_switches(void) {
    NativeTierSwitches n;
    n.image_warm = on_unless_no("PSX_OVERLAY_IMAGE_WARM");
    set("PSX_NATIVE_BLOCK", &n.native_block);
    n.native_off = on_unless_zero("PSX_OVERLAY_NATIVE_OFF");
    n.irq_suppress = on_unless_zero("PSX_OVERLAY_IRQ_SUPPRESS");
    n.irq_ratelimit_set = number_set("PSX_OVERLAY_IRQ_RATELIMIT", &n.irq_ratelimit);
    n.irq_budget_set = number_set("PSX_OVERLAY_IRQ_BUDGET", &n.irq_budget);
    n.irq_no_cdrom = on_unless_zero("PSX_OVERLAY_IRQ_NO_CDROM");
    n.irq_defer_cdrom = on_unless_zero("PSX_OVERLAY_IRQ_DEFER_CDROM");
    n.irq_post_pump = on_unless_zero("PSX_OVERLAY_IRQ_POST_PUMP");
    n.diff = on_unless_zero("PSX_OVERLAY_DIFF");
    n.diff_addr_set = number_set("PSX_OVERLAY_DIFF_ADDR", &n.diff_addr);
    n.unit_defer = on_unless_no("PSX_OVERLAY_UNIT_DEFER");
    return n;
}

}  // namespace

RuntimeSwitches runtime_switches_from_store(void) {
    RuntimeSwitches s;
    // Scratch text shared by the switches read inline below. Each looks at it only after its own
    // lookup returned true, so text left by an earlier switch is never used.
    std::string v;
    s.load_delay = default_on("PSX_LOAD_DELAY");
    s.mmio_wait = default_on("PSX_MMIO_WAIT");
    s.poll_proof = atoi_or("PSX_POLL_PROOF", 0);
    s.event_step_conservative = default_off("PSX_EVENT_STEP_CONSERVATIVE", '1');
    s.spu_sample_events = !exactly("PSX_SPU_SAMPLE_EVENTS", "0");

    s.precise_slice = exactly("PSX_PRECISE_SLICE", "1");
    s.precise_always = default_off("PSX_PRECISE_ALWAYS", '1');
    s.precise_margin = atoi_or("PSX_PRECISE_MARGIN", 0);

    s.dirty_entry_poll = default_on("PSX_DIRTY_ENTRY_POLL");
    const i32 limit = atoi_or("PSX_RECURSION_LIMIT", 256);
    // The floor also catches empty or non-numeric text: atoi gives 0 for it, which becomes 32, not
    // the default 256.
    s.recursion_limit = limit < 33 ? 32 : limit;
    s.fail_fast_unknown_dispatch = default_on("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    s.mixed_owner = default_on("PSX_MIXED_OWNER");
    // Unlike the recursion limit, an empty value keeps the default of 700 here. A word still reads
    // as 0 and is raised to 64.
    long kb = set_not_empty("PSX_MIXED_STACK_KB", &v) ? std::atol(v.c_str()) : 700;
    s.mixed_stack_kb = kb < 65 ? 64 : (i32)kb;

    // The flag is kept beside the text because an empty string alone could mean either unset or
    // set to nothing.
    s.xprobe_watch_set = set("PSX_XPROBE_WATCH", &s.xprobe_watch);
    s.xprobe_frame_trip = strtoul0("PSX_XPROBE_FRAME_TRIP");
    s.xprobe_stk_kb = strtoul0("PSX_XPROBE_STK_KB");
    s.xprobe_warmup = strtoul0("PSX_XPROBE_WARMUP");

    s.defer_switch = default_on("PSX_DEFER_SWITCH");
    // Judged by number, not by first character: "01" keeps it on, while "yes" reads as 0 and turns
    // it off.
    s.exc_clear_resume_latch = set_not_empty("PSX_EXC_CLEAR_RESUME_LATCH", &v) ? std::atoi(v.c_str()) != 0 : true;
    if (set_not_empty("PSX_SAME_THREAD_RESTORE", &v)) {
        const int n = std::atoi(v.c_str());
        // A number outside the range falls back to automatic instead of being clamped: 7 gives -1,
        // not 3. Text without a number gives 0.
        s.same_thread_restore = n >= -1 && n <= 3 ? n : -1;
    }
    // Only the exact text "0" gives 0; "00" gives 1.
    if (set_not_empty("PSX_HLE_SCHEDULER", &v)) s.hle_scheduler = v == "0" ? 0 : 1;
    const i32 fiber_kb = set_not_empty("PSX_FIBER_STACK_KB", &v) ? std::atoi(v.c_str()) : 1024;
    // Small sizes are raised to the floor: "100" gives 256, as does a negative number.
    s.fiber_stack_kb = fiber_kb < 257 ? 256 : fiber_kb;

    s.force_interp = on_unless_zero("PSX_FORCE_INTERP");
    s.shellwin_interp = on_unless_zero("PSX_SHELLWIN_INTERP");
    s.kernel_bless = default_on("PSX_KERNEL_BLESS");
    s.kernel_patch_ranges = default_on("PSX_KERNEL_PATCH_RANGES");
    s.card_evcb_protect = default_off("PSX_KIRN_CARD_EVCB_PROTECT", '1');

    s.screen_set = set("PSX_SCREEN", &s.screen);
    s.pollhack_vblank = default_off("PSX_POLLHACK_VBLANK", '1');

    s.cd_bisect_trace = on_unless_zero("PSX_RB_CD_BISECT");
    s.post_load_probe = default_off("PSX_POST_LOAD_PROBE", '1');
    s.sio_pad_sync_rx = default_off("PSX_SIO_PAD_SYNC_RX", '1');
    if (set_not_empty("PSX_HOLD_PADS", &v)) s.hold_pads = v;
    if (set("PSX_DEV_INPUT", &v)) {   // blanks around the value ignored, any case
        size_t b = 0, e = v.size();
        while (b < e && std::isspace((unsigned char)v[b])) ++b;
        while (e > b && std::isspace((unsigned char)v[e - 1])) --e;
        // The trimmed, lowered text must match a whole word: " Yes " becomes "yes" and turns it
        // on, while "1x" stays off. All blanks leave an empty text, which is off.
        std::string t = v.substr(b, e - b);
        for (char& c : t) c = (char)std::tolower((unsigned char)c);
        s.dev_input = t == "1" || t == "on" || t == "yes" || t == "true";
    }

    set("PSX_FAST_FORWARD_SPEED", &s.fast_forward_speed);
    s.fps_telemetry = on_unless_zero("PSX_FPS_TELEMETRY");
    s.rumble_trace = on_unless_zero("PSX_RUMBLE_TRACE");
    s.frame_blend = default_off("PSX_FRAME_BLEND", '1');
    s.frame_report_ms = atoi_or("PSX_FRAME_REPORT_MS", 0);
    s.runtime_perf_diag = on_unless_zero("PSX_RUNTIME_PERF_DIAG");
    s.runtime_perf_diag_ms_set = set("PSX_RUNTIME_PERF_DIAG_MS", &s.runtime_perf_diag_ms);
    s.bench_window_set = set("PSX_BENCH_WINDOW", &s.bench_window);

    s.bios_hle = tristate("PSX_BIOS_HLE");
    s.bios_hle_keep_intro = tristate("PSX_BIOS_HLE_KEEP_INTRO");
    // Differs from on_unless_zero in one case: a variable set to empty text turns this on.
    s.fntrace_all = set("PSX_FNTRACE_ALL", &v) && (v.empty() || v[0] != '0');
    s.icache = default_on("PSX_ICACHE");
    s.exit_halt = on_unless_zero("PSX_EXIT_HALT");
    s.xlate_le = default_off("PSX_XLATE_LE", '1');
    s.xlate_allow_nul = default_off("PSX_XLATE_ALLOW_NUL", '1');
    s.gl_pbo_upload = on_unless_zero("PSX_GL_PBO_UPLOAD");
    set("PSX_GL_MAX_DIM", &s.gl_max_dim);
    set("PSX_GL_VRAM_BUDGET_MB", &s.gl_vram_budget_mb);
    set("PSX_GL_HIRES_WINDOW", &s.gl_hires_window);
    set("PSX_PGXP_DEPTH_NEAR", &s.pgxp_depth_near);
    set("PSX_PGXP_DEPTH_TOL", &s.pgxp_depth_tol);
    set("PSX_PGXP_SEAM_PX", &s.pgxp_seam_px);
    set("PSX_PGXP_TRI_LOG", &s.pgxp_tri_log);
    s.native_tier = native_tier_switches();
    s.dynres_timing = on_unless_zero("PSX_DYNRES_TIMING");
    s.rp_debug = atoi_or("PSX_RP_DEBUG", 0);
    s.rp_noprev = on_unless_zero("PSX_RP_NOPREV");
    return s;
}

// Replaces the whole record, so a field changed directly since the last read goes back to the
// store's value or its default.
void runtime_switches_read(void) { runtime_switches = runtime_switches_from_store(); }
