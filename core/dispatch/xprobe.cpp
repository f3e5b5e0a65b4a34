// Boundary probe: records native-code calls into watched guest addresses
// and trips the fatal halt when a frame has too many of them or the host
// stack grows too deep (symptoms of a runaway interpreter/native ping-pong).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/fatal.h"
#include "core/dispatch/boot_point.h"
#include "core/time/clock.h"
#include "diag/text_out.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/boot/game_profile.h"
#include "core/time/irq.h"
#include "platform/switches.h"

namespace {

constexpr u32 MAX_WATCH = 32, DETAIL = 16384, SUMMARY = 512;
// The report takes only the newest entries, far fewer than the rings hold.
constexpr u32 REPORT_DETAIL = 256, REPORT_SUMMARY = 64;

struct Detail {
    u32 frame;
    u64 cycle;
    XprobeCrossing c;
    u32 dispatch_depth;
    u32 i_stat, i_mask;
};
struct FrameSummary {
    u32 frame, crossings, watched_b, max_nesting, max_stack_kb;
    u64 cycle;
};
// The counts keep growing and are reduced modulo the ring size on access, so they give both the
// total and the newest position.
struct Probe {
    bool read;
    u32 watch[MAX_WATCH];
    u32 watch_count;
    u32 frame_trip, stk_kb_trip, warmup;
    Detail detail[DETAIL];
    u64 detail_count;
    FrameSummary summary[SUMMARY];
    u64 summary_count;   // frames summarised; the newest is open
    bool tripped;
    u32 trip_frame;
    u32 depth_now;
    bool depth_seen;
    u32 first_depth_frame;
    u64 first_depth_cycle;
};
Probe s_p;

// Parses once and caches the result; later changes to the switches go unnoticed until
// cpu_xprobe_reread_settings.
void read_settings(void) {
    if (s_p.read) return;
    s_p.read = true;
    s_p.watch_count = 0;
    if (runtime_switches.xprobe_watch_set) {
        const char* p = runtime_switches.xprobe_watch.c_str();
        while (*p && s_p.watch_count < MAX_WATCH) {
            while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
            if (!*p) break;
            char* end = nullptr;
            // Base 16 accepts addresses with or without 0x. A token that is not a number ends the
            // list, and whatever follows it is dropped.
            const unsigned long v = std::strtoul(p, &end, 16);
            if (end == p) break;
            s_p.watch[s_p.watch_count++] = (u32)v;
            p = end;
        }
    }
    s_p.frame_trip = runtime_switches.xprobe_frame_trip;
    s_p.stk_kb_trip = runtime_switches.xprobe_stk_kb;
    s_p.warmup = runtime_switches.xprobe_warmup;
}

// Compares with the newest summary only, so a change of frame opens a new slot, overwriting the
// oldest once 512 are in use. The reference stays good for the current crossing; a later frame may
// reuse its slot.
FrameSummary& frame_summary(u32 frame) {
    if (s_p.summary_count == 0 || s_p.summary[(s_p.summary_count - 1) % SUMMARY].frame != frame) {
        s_p.summary[s_p.summary_count % SUMMARY] = {frame, 0, 0, 0, 0, clock_now()};
        s_p.summary_count++;
    }
    return s_p.summary[(s_p.summary_count - 1) % SUMMARY];
}

}  // namespace

// Exact comparison without folding segments: watching 0x80046264 does not match 0xA0046264.
bool cpu_xprobe_watching(u32 target) {
    read_settings();
    for (u32 i = 0; i < s_p.watch_count; ++i)
        if (s_p.watch[i] == target) return true;
    return false;
}

void cpu_xprobe_note_crossing(const XprobeCrossing* c) {
    // The watch test also loads the settings, so the thresholds used below are set by then.
    if (!c || !cpu_xprobe_watching(c->target)) return;
    const u32 frame = clock_get_frame_count();
    // Recorded before the trip test, so the crossing that trips the halt is itself in the ring.
    s_p.detail[s_p.detail_count % DETAIL] = {frame, clock_now(), *c, (u32)bios_dispatch_depth, irq_stat, irq_mask};
    s_p.detail_count++;
    s_p.depth_now = c->nesting;
    // Latches the first crossing at nesting 2 or deeper; later ones leave frame and cycle alone.
    if (c->nesting >= 2 && !s_p.depth_seen) {
        s_p.depth_seen = true;
        s_p.first_depth_frame = frame;
        s_p.first_depth_cycle = clock_now();
    }
    FrameSummary& f = frame_summary(frame);
    f.crossings++;
    const GameProfile* gp = game_profile();
    if (gp && c->target == gp->watched_site_b) f.watched_b++;
    f.max_nesting = std::max(f.max_nesting, c->nesting);
    f.max_stack_kb = std::max(f.max_stack_kb, c->host_stack_kb);
    f.cycle = clock_now();
    // Warm-up holds back only the trip, not the recording above, and a probe that has tripped does
    // not trip again.
    if (s_p.tripped || frame < s_p.warmup) return;
    // A limit of 0 turns that test off. The comparison is strict: with a limit of 100, the 101st
    // crossing in a frame trips.
    const bool too_many = s_p.frame_trip && f.crossings > s_p.frame_trip;
    const bool too_deep = s_p.stk_kb_trip && c->host_stack_kb > s_p.stk_kb_trip;
    if (!too_many && !too_deep) return;
    // Set before the halt, so a probe report written during it shows the trip and its frame.
    s_p.tripped = true;
    s_p.trip_frame = frame;
    crash_fatal_halt("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
                     "threshold \xE2\x80\x94 see xprobe rings)");
}

size_t cpu_xprobe_write_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    // Loads the settings here too, so the limits and watch list are right even if no crossing was
    // ever tested.
    read_settings();
    TextOut out = text_out_begin(buffer, size);
    auto put = [&](const char* fmt, auto... args) { text_out_put(&out, fmt, args...); };
    put("{\"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %u, \"first_depth_frame\": %u, "
        "\"first_depth_cycle\": %llu, \"frame_trip\": %u, \"stk_kb_trip\": %u, \"warmup\": %u, \"watched\": [",
        s_p.tripped ? 1 : 0, s_p.trip_frame, s_p.depth_now, s_p.first_depth_frame,
        (unsigned long long)s_p.first_depth_cycle, s_p.frame_trip, s_p.stk_kb_trip, s_p.warmup);
    for (u32 i = 0; i < s_p.watch_count; ++i) put("%s\"0x%08X\"", i ? ", " : "", s_p.watch[i]);
    put("], \"summary\": [");
    // With 600 frames summarised the output starts at number 536, which sits in slot 24, and runs
    // from oldest to newest.
    const u64 sfirst = s_p.summary_count > REPORT_SUMMARY ? s_p.summary_count - REPORT_SUMMARY : 0;
    for (u64 i = sfirst; i < s_p.summary_count; ++i) {
        const FrameSummary& f = s_p.summary[i % SUMMARY];
        put("%s{\"f\": %u, \"cr\": %u, \"a954\": %u, \"dmax\": %u, \"stk\": %u, \"cyc\": %llu}", i > sfirst ? ", " : "",
            f.frame, f.crossings, f.watched_b, f.max_nesting, f.max_stack_kb, (unsigned long long)f.cycle);
    }
    put("], \"detail\": [");
    const u64 dfirst = s_p.detail_count > REPORT_DETAIL ? s_p.detail_count - REPORT_DETAIL : 0;
    for (u64 i = dfirst; i < s_p.detail_count; ++i) {
        const Detail& d = s_p.detail[i % DETAIL];
        put("%s{\"f\": %u, \"cyc\": %llu, \"op\": %u, \"site\": %u, \"src\": \"0x%08X\", \"tgt\": \"0x%08X\", \"ds\": %u, "
            "\"sp\": \"0x%08X\", \"ra\": \"0x%08X\", \"d\": %u, \"stk\": %u, \"ist\": %u, \"imk\": %u}",
            i > dfirst ? ", " : "", d.frame, (unsigned long long)d.cycle, d.c.op, d.c.site, d.c.caller, d.c.target,
            d.dispatch_depth, d.c.sp, d.c.ra, d.c.nesting, d.c.host_stack_kb, d.i_stat, d.i_mask);
    }
    put("]}");
    return out.len;
}

// The next use parses the list again from an empty count. Clearing tripped lets the probe trip
// once more; the rings, their counts and the first-depth mark are kept.
void cpu_xprobe_reread_settings(void) {
    s_p.read = false;
    s_p.tripped = false;
}
