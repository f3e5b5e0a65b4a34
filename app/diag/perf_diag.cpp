// The runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG): the time
// totals of the frame pump (guest work between frames, pacer waits, the
// autocapture step and the autocompile poll), the one-shot [BENCH] line
// over the frames of PSX_BENCH_WINDOW, and the cadence line at the
// interval of PSX_RUNTIME_PERF_DIAG_MS with the rates of the guest, the
// SPU, the audio output, the OpenGL uploads, the interpreter and the
// native tier since the previous line.
#include "app/diag/frame_diag_internal.h"
#include "core/dispatch/dispatch.h"
#include "disc_audio/audio/audio_meters.h"
#include "disc_audio/audio/audio_pump.h"
#include "disc_audio/audio/audio_resampler.h"
#include "disc_audio/audio/audio_stream.h"
#include "native_tier/native_diag.h"
#include "native_tier/native_frame.h"
#include "platform/switches.h"
#include "render_gl/gl_upload.h"

#include <cctype>
#include <cstdio>

namespace {

// Shorthand for the printf calls: u64 values are cast to it so that they match %llu whatever type
// u64 stands for.
typedef unsigned long long ull;

// Everything the two lines take differences of, read at one moment.
struct PerfSnapshot {
    // `counter` and the totals are handled as nanoseconds: they are divided by 1e6 to give
    // milliseconds.
    u64 counter, frame;
    u64 totals[FRAME_DIAG_TOTALS];
    u64 dirty_insns, dirty_dispatches;
    u64 loads, invalidations, unregistered, overlay_native, overlay_interp, stale, revalidations;
    // Only load_wall_us is printed as a difference. The maximum and the last load time are printed
    // as the later snapshot holds them.
    u64 load_wall_us, load_max_us, load_last_us;
    u32 hot_pc;
    u64 hot_count;   // since the previous snapshot
    u64 shadow_calls, shadow_divergences;
    u32 first_divergence;
    u32 capture_triggers;
    // Printed as read from the later snapshot, not as a difference between two.
    u64 capture_dispatch_delta;
    i32 capture_seeds;
    u64 spu_frames;
    double audio_fill_ms, correction;
    u64 underruns, overruns;
    GlUploadStats upload;
};

// The state of both lines. perf_diag_reset replaces it as a whole, so a field added here needs a
// default that means "not started".
struct PerfDiag {
    // Filled from the switch by the first host_perf_diag_enabled call and kept from then on. A
    // later change of the switch has no effect until a reset.
    i32 enabled = -1;   // -1 unread
    bool announced = false;
    u32 interval_ms = PERF_DIAG_DEFAULT_MS;
    // Set by host_perf_diag_frame_end and put back to 0 by perf_diag_step, so one gap between
    // frames is counted once.
    u64 frame_end = 0;   // counter at the last frame's end; 0 none yet
    // Bench window.
    u64 bench_start = 0, bench_end = 0;
    // Armed once the window text has parsed, started once the start frame has been seen, printed
    // once the line is out. No field goes back before a reset, which is what makes the line
    // one-shot.
    bool bench_armed = false, bench_started = false, bench_printed = false;
    PerfSnapshot bench_snap{};
    // Cadence line.
    bool cadence_baseline = false;
    // The end of the previous cadence line and the start of the next one.
    PerfSnapshot cadence_snap{};
};
PerfDiag s_perf;
// Kept outside the settings: the pacer wait counts also with the
// diagnostics off.
u64 s_totals[FRAME_DIAG_TOTALS] = {};

// Decimal digits from `p`; false when there are none or the number does
// not fit. `*end` is the first character after them.
bool read_decimal(const char* p, u64* value, const char** end) {
    // The cast matters: isdigit is undefined for negative values, which a plain char above 0x7F
    // can be.
    if (!std::isdigit((unsigned char)*p)) return false;
    u64 v = 0;
    for (; std::isdigit((unsigned char)*p); ++p) {
        const u64 digit = (u64)(*p - '0');
        // Tested before the multiplication, so v never wraps. With v at 1844674407370955161 a next
        // digit of 5 gives exactly the largest u64 and passes; for a 6 the limit drops to
        // 1844674407370955160 and the number is refused.
        if (v > (~0ull - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    *end = p;
    return true;
}

// Reads each source once, under the time the caller passes, so that one step uses the same `now`
// for both lines. It is not a pure read: it also takes the hottest function's count, so an extra
// call would shorten the span the next line reports for it.
PerfSnapshot take_snapshot(u64 now) {
    PerfSnapshot s{};
    s.counter = now;
    s.frame = frame_diag_frames();
    for (int i = 0; i < FRAME_DIAG_TOTALS; ++i) s.totals[i] = s_totals[i];
    // The interpreter runs what may not run translated: its instruction
    // count is the dirty-code count.
    s.dirty_insns = cpu_dispatch_instruction_count();
    s.dirty_dispatches = cpu_dispatch_dirty_count();
    native_get_loader_stats(&s.loads, &s.invalidations, &s.unregistered, &s.overlay_native, &s.overlay_interp, &s.stale,
                            nullptr, nullptr, nullptr, nullptr, &s.revalidations);
    native_get_perf_counters(&s.load_wall_us, &s.load_max_us, &s.load_last_us);
    native_take_hottest_function(&s.hot_pc, &s.hot_count);
    native_get_shadow_stats(&s.shadow_calls, &s.shadow_divergences, &s.first_divergence);
    capture_get_autocap_status(nullptr, &s.capture_triggers, &s.capture_dispatch_delta);
    s.capture_seeds = capture_get_seed_count();
    AudioMeterSnapshot meters;
    audio_snapshot_meters(&meters);
    // Of the audio meters just the SPU's frame count is kept; the cadence line turns it into a
    // rate.
    s.spu_frames = meters.meter[AUDIO_METER_SPU].frames;
    ResamplerStats ring{};
    audio_get_output_stats(&ring);
    s.underruns = ring.underruns;
    s.overruns = ring.overruns;
    s.correction = ring.correction;
    // 176,400 bytes are a second of 16-bit stereo at 44,100 Hz.
    s.audio_fill_ms = audio_is_legacy_path() ? (double)audio_get_queued_bytes() / 176400.0 * 1000.0 : ring.fill_ms;
    gl_get_upload_stats(&s.upload);
    return s;
}

// The subtraction is done on integers and only the difference becomes a double, so large counters
// lose no precision. 16,700,000 ns give 16.7 ms.
double ms_between(u64 a, u64 b) { return (double)(b - a) / 1e6; }

// `a` is the snapshot at the start frame and `b` the one at the end frame. Every figure but the
// window bounds and capture_last_dispatch_delta is a difference of the two. The u32 casts belong
// to the %u fields; changing one means changing the other.
void print_bench(const PerfSnapshot& a, const PerfSnapshot& b) {
    std::printf("[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                "capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
                (ull)s_perf.bench_start, (ull)s_perf.bench_end, (ull)(b.frame - a.frame), ms_between(a.counter, b.counter),
                ms_between(a.totals[FRAME_DIAG_GUEST_WORK], b.totals[FRAME_DIAG_GUEST_WORK]),
                ms_between(a.totals[FRAME_DIAG_PACER_WAIT], b.totals[FRAME_DIAG_PACER_WAIT]),
                ms_between(a.totals[FRAME_DIAG_AUTOCAPTURE], b.totals[FRAME_DIAG_AUTOCAPTURE]),
                ms_between(a.totals[FRAME_DIAG_AUTOCOMPILE_POLL], b.totals[FRAME_DIAG_AUTOCOMPILE_POLL]),
                (ull)(b.dirty_insns - a.dirty_insns), (ull)(b.dirty_dispatches - a.dirty_dispatches),
                (ull)(b.overlay_native - a.overlay_native), (ull)(b.overlay_interp - a.overlay_interp),
                (u32)(b.loads - a.loads), (u32)(b.invalidations - a.invalidations), (u32)(b.unregistered - a.unregistered),
                (ull)(b.stale - a.stale), (u32)(b.revalidations - a.revalidations), b.capture_triggers - a.capture_triggers,
                b.capture_seeds - a.capture_seeds, (ull)b.capture_dispatch_delta);
    std::fflush(stdout);
}

void print_cadence(const PerfSnapshot& a, const PerfSnapshot& b) {
    // Elapsed seconds, the divisor of every rate below. cadence_step calls this only after the
    // whole interval has passed, which keeps it from being zero as long as the interval is not.
    const double d = (double)(b.counter - a.counter) / FRAME_DIAG_COUNTER_HZ;
    // Events per second: 120 guest frames over 2 seconds give 60.00 Hz.
    auto rate = [d](u64 from, u64 to) { return (double)(to - from) / d; };
    // Milliseconds of work per second of wall time, from nanosecond totals. 500,000,000 ns over 2
    // seconds give 250 ms/s, a quarter of the time.
    auto ms_per_s = [d](u64 from, u64 to) { return (double)(to - from) / 1e6 / d; };
    const GlUploadStats& ua = a.upload;
    const GlUploadStats& ub = b.upload;
    std::printf("corvane: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
                "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
                "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
                "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu "
                "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
                "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
                rate(a.frame, b.frame), rate(a.spu_frames, b.spu_frames), b.audio_fill_ms, (ull)(b.underruns - a.underruns),
                (ull)(b.overruns - a.overruns), b.correction, rate(ua.flushes, ub.flushes), rate(ua.rectangles, ub.rectangles),
                rate(ua.texels, ub.texels) / 1e6, ms_per_s(ua.convert_ticks, ub.convert_ticks),
                ms_per_s(ua.upload_ticks, ub.upload_ticks), ms_per_s(ua.redraw_ticks, ub.redraw_ticks),
                ms_per_s(a.totals[FRAME_DIAG_GUEST_WORK], b.totals[FRAME_DIAG_GUEST_WORK]),
                ms_per_s(a.totals[FRAME_DIAG_PACER_WAIT], b.totals[FRAME_DIAG_PACER_WAIT]),
                ms_per_s(a.totals[FRAME_DIAG_AUTOCAPTURE], b.totals[FRAME_DIAG_AUTOCAPTURE]),
                ms_per_s(a.totals[FRAME_DIAG_AUTOCOMPILE_POLL], b.totals[FRAME_DIAG_AUTOCOMPILE_POLL]),
                rate(a.dirty_insns, b.dirty_insns), rate(a.dirty_dispatches, b.dirty_dispatches),
                (ull)(b.overlay_native - a.overlay_native), (ull)(b.overlay_interp - a.overlay_interp), b.hot_pc,
                (ull)b.hot_count, (ull)(b.shadow_calls - a.shadow_calls), (ull)(b.shadow_divergences - a.shadow_divergences),
                b.first_divergence, (u32)(b.loads - a.loads), (u32)(b.revalidations - a.revalidations),
                (double)(b.load_wall_us - a.load_wall_us) / 1000.0, (double)b.load_max_us / 1000.0,
                (double)b.load_last_us / 1000.0, b.capture_triggers - a.capture_triggers, b.capture_seeds - a.capture_seeds,
                (ull)b.capture_dispatch_delta);
    std::fflush(stdout);
}

// The first frame with the diagnostics on: the interval, the bench window
// and the line that says so.
void announce() {
    s_perf.announced = true;
    const RuntimeSwitches& sw = runtime_switches;
    // A text that does not parse leaves interval_ms untouched, so the default stays in force after
    // the message. The set flag is tested first, so an unset switch gives no message.
    if (sw.runtime_perf_diag_ms_set && !perf_diag_parse_interval(sw.runtime_perf_diag_ms.c_str(), &s_perf.interval_ms)) {
        std::fprintf(stderr, "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", sw.runtime_perf_diag_ms.c_str());
        std::fflush(stderr);
    }
    if (sw.bench_window_set) {
        // The bounds are written only when the whole text is valid; otherwise the bench line stays
        // unarmed and the cadence line carries on alone.
        s_perf.bench_armed = perf_diag_parse_bench(sw.bench_window.c_str(), &s_perf.bench_start, &s_perf.bench_end);
        if (!s_perf.bench_armed) {
            std::fprintf(stderr,
                         "corvane: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                         sw.bench_window.c_str());
            std::fflush(stderr);
        }
    }
    std::printf("corvane: runtime perf diagnostics enabled: interval=%u ms", s_perf.interval_ms);
    if (s_perf.bench_armed) std::printf(", bench=%llu:%llu", (ull)s_perf.bench_start, (ull)s_perf.bench_end);
    std::printf("\n");
    std::fflush(stdout);
}

// Both bounds are matched by equality with the frame count, so this has to run at each frame. With
// 100:400 the snapshots are taken at counts 100 and 400 and the line covers 300 frames. If the
// count is already past the start at the first step, no line is printed.
void bench_step(u64 now) {
    if (!s_perf.bench_armed || s_perf.bench_printed) return;
    const u64 frame = frame_diag_frames();
    if (frame == s_perf.bench_start) {
        s_perf.bench_snap = take_snapshot(now);
        s_perf.bench_started = true;
    } else if (frame == s_perf.bench_end && s_perf.bench_started) {
        print_bench(s_perf.bench_snap, take_snapshot(now));
        s_perf.bench_printed = true;
    }
}

void cadence_step(u64 now) {
    // The first step only sets the baseline; the first line follows one interval later.
    if (!s_perf.cadence_baseline) {
        s_perf.cadence_snap = take_snapshot(now);
        s_perf.cadence_baseline = true;
        return;
    }
    // The cast makes the product 64 bits wide: 5,000 ms are 5,000,000,000 ns, more than 32 bits
    // hold.
    if (now - s_perf.cadence_snap.counter < (u64)s_perf.interval_ms * 1000000ull) return;
    const PerfSnapshot next = take_snapshot(now);
    print_cadence(s_perf.cadence_snap, next);
    // The snapshot that ended this line starts the next, so no event falls between two lines. The
    // interval also counts from here, so a late line moves the later ones back.
    s_perf.cadence_snap = next;
}

}  // namespace

// Out-of-range numbers are clamped and accepted; only text that is not a number fails, and then
// *ms is left alone. A sign is allowed, and any number with a minus gives the minimum.
bool perf_diag_parse_interval(const char* text, u32* ms) {
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    u64 v = 0;
    const char* end = nullptr;
    if (!read_decimal(p, &v, &end)) {
        // Digits beyond 64 bits are still a number: the largest interval.
        if (!std::isdigit((unsigned char)*p)) return false;
        // read_decimal does not set `end` when it fails, so the digits are skipped again here to
        // let the check for trailing text work.
        for (end = p; std::isdigit((unsigned char)*end); ++end) {}
        v = ~0ull;
    }
    // The whole text has to be used up: "500ms" is refused, not read as 500.
    if (*end != '\0') return false;
    if (negative || v < PERF_DIAG_MIN_MS) *ms = PERF_DIAG_MIN_MS;
    else *ms = v > PERF_DIAG_MAX_MS ? PERF_DIAG_MAX_MS : (u32)v;
    return true;
}

// Accepts "100:400" and nothing around it: each bound must begin with a digit, so signs and spaces
// fail. The results go through locals, so *start and *end change only on success.
bool perf_diag_parse_bench(const char* text, u64* start, u64* end) {
    u64 a = 0, b = 0;
    const char* p = nullptr;
    if (!read_decimal(text, &a, &p) || *p != ':') return false;
    if (!read_decimal(p + 1, &b, &p) || *p != '\0') return false;
    // The end must lie after the start, or the window would hold no frames and bench_step could
    // not reach its end branch.
    if (a < 1 || b <= a) return false;
    *start = a;
    *end = b;
    return true;
}

// An index out of range reads as 0.
u64 frame_diag_total(int index) { return index >= 0 && index < FRAME_DIAG_TOTALS ? s_totals[index] : 0; }

bool host_perf_diag_enabled() {
    if (s_perf.enabled < 0) s_perf.enabled = runtime_switches.runtime_perf_diag ? 1 : 0;
    return s_perf.enabled == 1;
}

// Adds `ns` to one total and drops an index outside the array. The pacer wait is tested first, so
// it is counted without looking at the switch.
void host_perf_diag_add(int total, u64 ns) {
    if (total < 0 || total >= FRAME_DIAG_TOTALS) return;
    if (total == FRAME_DIAG_PACER_WAIT || host_perf_diag_enabled()) s_totals[total] += ns;
}

// Marks where the frame pump hands back to the guest. The time from here to the next
// perf_diag_step is booked as guest work.
void host_perf_diag_frame_end() {
    if (host_perf_diag_enabled()) s_perf.frame_end = frame_diag_counter();
}

// The pump's call once per frame. The guest time is booked before the two line steps, so a
// snapshot taken now already includes the gap that has just ended.
void perf_diag_step(u64 now) {
    if (!host_perf_diag_enabled()) return;
    if (!s_perf.announced) announce();
    // The comparison guards the unsigned subtraction, which would wrap to a huge total if `now`
    // were not the later one. With frame_end at 0 no gap is open.
    if (s_perf.frame_end != 0 && now > s_perf.frame_end) s_totals[FRAME_DIAG_GUEST_WORK] += now - s_perf.frame_end;
    s_perf.frame_end = 0;
    bench_step(now);
    cadence_step(now);
}

// Also makes the switch be read again and the announcement repeated. The totals live outside
// PerfDiag and need their own loop.
void perf_diag_reset() {
    s_perf = PerfDiag();
    for (u64& t : s_totals) t = 0;
}
