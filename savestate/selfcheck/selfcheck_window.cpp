// The self-check's settings and its window state machine: once a frame the
// tick opens a window, records it, and compares each replayed frame with
// its reference; a guest safe point takes the snapshot.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/native_port.h"
#include "core/exc/exc.h"
#include "core/exc/resume_pc.h"
#include "core/exc/scheduler.h"
#include "core/time/clock.h"
#include "core/time/idle_skip.h"
#include "core/time/vblank.h"
#include "gpu/commands/gpu.h"
#include "platform/env.h"
#include "savestate/container/savestate_container.h"
#include "savestate/netplay.h"
#include "savestate/pad_record.h"
#include "savestate/selfcheck/selfcheck_internal.h"
#include "savestate/selfcheck_frame.h"
#include "savestate/service/savestate_service.h"

// The one state record shared by the tick, the snapshot and the reload. It owns the snapshot blob
// through g_sc.snap, so the blob must be dropped before the record is overwritten.
SelfCheck g_sc;

namespace {

// A set, non-empty variable as an unsigned decimal; `fallback` otherwise.
u32 env_number(const char* name, u32 fallback, bool* set = nullptr) {
    std::string v;
    const bool has = env_get(name, &v) && !v.empty();
    if (set) *set = has;
    return has ? netplay_parse_unsigned(v.c_str()) : fallback;
}

u32 clamp(u32 v, u32 lo, u32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Decides whether the guest can be restarted at an address. Misaligned addresses, those the run
// loop cannot resume at and the three exception vectors named here are refused, as is anything
// outside the BIOS ROM range and RAM.
bool acceptable_resume(u32 pc) {
    if (pc % 4 || !cpu_is_resumable_pc(pc) || pc == 0xBFC00180u || pc == 0x80000000u || pc == 0x80000080u) return false;
    if ((pc >> 20) == 0xBFC) return true;
    // Masking removes the segment bits, so mirrors of one RAM address are judged alike: 0x80010000
    // becomes 0x10000 and passes, while 0x80000500 becomes 0x500 and fails the 0x1000 floor.
    const u32 p = pc & 0x1FFFFFFFu;
    return p >= 0x1000 && p < mem_get_ram_size();
}

// Starts a window by asking for a snapshot; nothing is recorded until a guest safe point delivers
// it. The load freeze set here lasts until the report or an abort lifts it, so a new way out of a
// window must lift it as well.
void open_window(u32 now) {
    ++g_sc.window;
    selfcheck_clear_notes();
    native_set_load_freeze(true);
    g_sc.state = SC_WAIT_SNAP;
    g_sc.edge_deadline = now + SELFCHECK_EDGE_FRAMES;
    exc_want_services(true);   // the next safe point serves the snapshot
}

// Stores one recorded frame. win_start is the boundary number the first tick after the snapshot
// sees: with win_start 700 and span 32, b=700 fills entry 0 and b=731 fills entry 31, where
// 732-700 reaches the span and the first reload is requested.
void record(u32 b) {
    if (savestate_request_pending()) {
        rollback_selfcheck_abort("user savestate during record");
        return;
    }
    const u32 i = b - g_sc.win_start;
    if (i < g_sc.set.span) {
        // The raw notes are kept besides their digest, since the replays work from the notes of
        // the same frame.
        std::memcpy(g_sc.rec_notes[i], g_sc.notes, sizeof g_sc.notes);
        rollback_selfcheck_digest_frame(g_sc.ctx, &g_sc.rec[i]);
        // Must follow the frame digest, which clears the whole record, the pad word included.
        g_sc.rec[i].pad = selfcheck_notes_digest(g_sc.notes);
        selfcheck_clear_notes();
    }
    if (b + 1 - g_sc.win_start >= g_sc.set.span) {
        // A replay number of 0 makes begin_counted_replay clear the counters. With prime set to 0,
        // priming is false from the start and the first reload is already a counted one.
        g_sc.replay = 0;
        g_sc.prime_left = g_sc.set.prime;
        g_sc.priming = g_sc.set.prime != 0;
        selfcheck_want_reload(b + 1);
    }
}

// Fills the reference for frame i. It runs in replay 1 and again in replay 2, so replay 3 is
// compared with replay 2 and not with replay 1.
void keep_reference(u32 i, const StateDigest& d) {
    SelfCheckRef& r = g_sc.ref[i];
    r.d = d;
    r.cycles = clock_now();
    r.csv = clock_get_vblank_elapsed();
    r.pc = g_sc.ctx->pc;
    std::memcpy(r.gpr, g_sc.ctx->gpr, sizeof r.gpr);
}

// Counts the frames of a priming pass, which are replayed without being compared. At the end of
// the span it asks for another reload, either for the next pass or for counted replay 1. With
// prime 1, the first pass brings prime_left to 0 and priming ends.
void prime_step(u32 now) {
    if (++g_sc.index < g_sc.set.span) return;
    // Priming is switched on only with a nonzero count and off when the count reaches 0, so this
    // decrement does not wrap.
    if (--g_sc.prime_left) {
        std::fprintf(stderr, "corvane: selfcheck win#%u ambient-prime pass done (%u left)\n", g_sc.window, g_sc.prime_left);
    } else {
        std::fprintf(stderr, "corvane: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n",
                     g_sc.window);
        g_sc.priming = false;
        g_sc.replay = 0;
    }
    selfcheck_want_reload(now);
}

// Value pairs read reference/current.
void print_diverge(u32 i, const SelfCheckRef& r, const StateDigest& d, const char* parts) {
    const CpuContext* ctx = g_sc.ctx;
    // The cycle difference is taken unsigned and then printed as signed, so a replay that is 5
    // cycles behind its reference shows d_cyc=-5.
    const u64 cyc = clock_now();
    std::fprintf(stderr,
                 "corvane: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                 "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                 "host_f=%llu raw_pc=%08x/%08x\n",
                 g_sc.window, i, parts, r.d.core, d.core, r.d.ram, d.ram, r.d.cpu, d.cpu, r.d.clk, d.clk, r.d.av, d.av,
                 r.d.cd, d.cd, r.d.sio[3], d.sio[3], (unsigned long long)r.cycles, (unsigned long long)cyc,
                 (long long)(cyc - r.cycles), r.csv, clock_get_vblank_elapsed(),
                 (unsigned long long)clock_get_host_frames(), r.pc, ctx->pc);
}

// One counted replay frame against its reference.
void compare_step(u32 i, StateDigest& d) {
    char parts[128];
    char tag[64];
    // Uses the recorded notes of this frame, so the pad word equals that of the recording.
    // rollback_selfcheck_compare does not look at it.
    d.pad = selfcheck_notes_digest(g_sc.rec_notes[i]);
    switch (g_sc.replay) {
    // Replay 1 against the recording: differences count as restore drift, which is reported but
    // does not fail the window.
    case 1:
        keep_reference(i, d);
        // The counter is raised only when the compare finds a difference, and its old value of 0
        // picks out the first such frame, whose index and part names are kept.
        if (rollback_selfcheck_compare(&d, &g_sc.rec[i], parts) && g_sc.drift++ == 0) {
            g_sc.drift_first = i;
            std::memcpy(g_sc.drift_parts, parts, sizeof parts);
        }
        break;
    // Replay 2 against replay 1 gives the cold count. The compare and the diagnostics must come
    // before keep_reference, which overwrites the entry they read.
    case 2:
        if (rollback_selfcheck_compare(&g_sc.ref[i].d, &d, parts) && g_sc.cold++ == 0) {
            g_sc.cold_first = i;
            std::fprintf(stderr, "corvane: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", g_sc.window, i, parts,
                         g_sc.ref[i].pc, g_sc.ctx->pc);
            std::snprintf(tag, sizeof tag, "win#%u cold idx=%u", g_sc.window, i);
            selfcheck_print_diagnostics(g_sc.ref[i].gpr, g_sc.ctx, tag);
        }
        keep_reference(i, d);
        break;
    // Replay 3 against replay 2 gives the warm count, the one that decides between PASS and FAIL.
    // Each differing frame gets a DIVERGE line, but the longer diagnostics are printed just for
    // the first.
    default:
        if (rollback_selfcheck_compare(&g_sc.ref[i].d, &d, parts)) {
            const bool first = g_sc.warm++ == 0;
            if (first) g_sc.warm_first = i;
            print_diverge(i, g_sc.ref[i], d, parts);
            std::snprintf(tag, sizeof tag, "win#%u idx=%u", g_sc.window, i);
            if (first) selfcheck_print_diagnostics(g_sc.ref[i].gpr, g_sc.ctx, tag);
        }
        break;
    }
}

void window_done(u32 now) {
    if (g_sc.replay == 1 && g_sc.set.fault) {
        const u32 idx = g_sc.set.span / 2;
        // Flips one bit of a stored digest halfway through the span (entry 16 for a span of 32).
        // Guest memory is left alone, so the replay itself runs as before.
        g_sc.ref[idx].d.ram ^= 1u;
        std::fprintf(stderr, "corvane: selfcheck win#%u fault injected idx=%u\n", g_sc.window, idx);
    }
    // Three counted replays are needed: the first makes the references, the second gives the cold
    // result and the third the warm one. Until then the snapshot is kept and loaded again.
    if (g_sc.replay < 3) {
        selfcheck_want_reload(now);
        return;
    }
    rollback_selfcheck_report();
    selfcheck_drop_snapshot();
    g_sc.state = SC_IDLE;
    g_sc.next_window = now + g_sc.set.interval;
}

// Handles one replayed frame: applies the recorded input, digests the machine, then hands over to
// priming or to the compare. In the priming branch prime_step advances the index itself, so it
// must not be advanced here as well.
void resimulate(u32 b) {
    if (savestate_request_pending()) {
        rollback_selfcheck_abort("user savestate during replay");
        return;
    }
    const u32 i = g_sc.index;
    if (i >= g_sc.set.span) return;
    rollback_selfcheck_apply_recorded_input(i);
    StateDigest d;
    rollback_selfcheck_digest_frame(g_sc.ctx, &d);
    if (g_sc.priming) {
        prime_step(b + 1);
        return;
    }
    compare_step(i, d);
    if (++g_sc.index >= g_sc.set.span) window_done(b + 1);
}

}  // namespace

// Reads the settings from the environment and clamps the numbers, so an interval of 5 becomes 120.
// The switch itself goes by the first character: "1" or "yes" turns it on, while "0" and "01"
// leave it off.
SelfCheckSettings rollback_selfcheck_read_settings(void) {
    SelfCheckSettings s{};
    std::string v;
    s.enabled = env_get("PSX_RB_SELFCHECK", &v) && !v.empty() && v[0] != '0';
    s.interval = clamp(env_number("PSX_RB_SELFCHECK_INTERVAL", 600), 120, 1000000);
    // The upper limit keeps frame indexes within the per-frame arrays; the lower one leaves at
    // least four frames to compare.
    s.span = clamp(env_number("PSX_RB_SELFCHECK_SPAN", 32), 4, SELFCHECK_MAX_SPAN);
    bool set = false;
    s.fault = env_number("PSX_RB_SELFCHECK_FAULT", 0, &set) != 0 && set;
    s.prime = clamp(env_number("PSX_RB_SELFCHECK_PRIME", 1), 0, 4);
    s.mash = env_number("PSX_RB_SELFCHECK_MASH", 0) != 0;
    s.mash_rate = clamp(env_number("PSX_RB_SELFCHECK_MASH_RATE", 75), 1, 100);
    s.mash_seed = env_number("PSX_RB_SELFCHECK_MASH_SEED", 12648430);
    if (s.mash_seed == 0) s.mash_seed = 1;
    return s;
}

// Arms the self-check, or leaves it untouched when the setting is off or the HLE scheduler is not
// in use, since the reload restarts the guest through that scheduler.
void rollback_selfcheck_init(CpuContext* ctx, u32 bios_sum, u32 entry_pc) {
    const SelfCheckSettings set = rollback_selfcheck_read_settings();
    if (!set.enabled) return;
    if (!sched_use_hle_scheduler()) {
        std::fprintf(stderr, "corvane: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    // The reset replaces the whole of g_sc, so the settings, context and identifiers have to be
    // stored after it. It also seeds the mash generator with 1, which the configured seed then
    // replaces.
    rollback_selfcheck_reset();
    g_sc.set = set;
    g_sc.ctx = ctx;
    g_sc.bios_id = bios_sum;
    g_sc.entry = entry_pc;
    selfcheck_mash_reset(set.mash_seed);
    const bool idle_skip = clock_idle_skip_enabled();
    g_sc.state = SC_IDLE;
    g_sc.next_window = SELFCHECK_FIRST_WINDOW;
    if (idle_skip) {
        clock_set_idle_skip(false);
        std::fprintf(stderr, "corvane: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    }
    std::fprintf(stderr, "corvane: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 set.interval, set.span, set.fault ? 1 : 0, set.prime, set.mash ? 1 : 0, set.mash_rate, set.mash_seed);
}

// The snapshot is freed first, because assigning the fresh record would otherwise lose the only
// pointer to it.
void rollback_selfcheck_reset(void) {
    static const SelfCheck k_fresh{};
    selfcheck_drop_snapshot();
    g_sc = k_fresh;
    selfcheck_mash_reset(1);
}

// Advances the state machine by one frame. b numbers the boundary being handled and now is the
// next one; deadlines and window starts are expressed in now.
void rollback_selfcheck_tick(bool hold) {
    if (g_sc.state == SC_OFF) return;
    if (g_sc.state == SC_RESIM) sched_clear_restart_flag();
    const u32 b = g_sc.boundary++;
    const u32 now = b + 1;
    switch (g_sc.state) {
    case SC_IDLE:
        // A window that is due but blocked by one of these conditions is not skipped: next_window
        // stays as it is, and the test is repeated at the next tick.
        if (!hold && now >= g_sc.next_window && cpu_boot_point_reached() && !gpu_is_display_24bit() &&
            !savestate_request_pending())
            open_window(now);
        break;
    case SC_WAIT_SNAP:
        // Notes from frames that pass before the snapshot are thrown away, so they do not end up
        // in the first recorded frame.
        selfcheck_clear_notes();
        if (now > g_sc.edge_deadline) rollback_selfcheck_abort("no BB-edge save opportunity");
        else exc_want_services(true);
        break;
    case SC_RECORD: record(b); break;
    case SC_WAIT_RELOAD:
        if (now > g_sc.edge_deadline) rollback_selfcheck_abort("no BB-edge load opportunity");
        break;
    case SC_RESIM: resimulate(b); break;
    default: break;
    }
}

// Called at a guest safe point; does nothing unless a window waits for its snapshot. On success it
// notes the host-side values the reload will need and starts the recording.
void rollback_selfcheck_take_snapshot(CpuContext* ctx, u32 resume_pc) {
    if (g_sc.state != SC_WAIT_SNAP || !ctx) return;
    // The registers belong to the safe point's own PC: another candidate is
    // tried only where the safe point has none (a resume elsewhere would
    // not be the machine the recording goes on from).
    const u32 candidates[] = {resume_pc, exc_get_last_resume_pc(), exc_get_compiled_resume_pc(), ctx->gpr[GPR_RA], ctx->pc};
    // With a resume PC from the caller, that is the sole candidate. If it is refused, pc stays 0,
    // the state stays SC_WAIT_SNAP and a later safe point can try again.
    const u32 tried = resume_pc ? 1 : sizeof candidates / sizeof candidates[0];
    u32 pc = 0;
    for (u32 k = 0; k < tried; ++k)
        if (acceptable_resume(candidates[k])) {
            pc = candidates[k];
            break;
        }
    if (!pc) return;   // the edge deadline decides
    // The chosen PC goes into a copy, so the snapshot resumes there while the running guest's
    // context is not changed.
    CpuContext copy;
    std::memcpy(&copy, ctx, sizeof copy);
    copy.pc = pc;
    u8* blob = nullptr;
    u64 size = 0;
    if (!savestate_write_raw_blob(&copy, g_sc.bios_id, g_sc.entry, &blob, &size)) {
        rollback_selfcheck_abort("snap save failed");
        return;
    }
    selfcheck_drop_snapshot();
    g_sc.snap = blob;
    g_sc.snap_size = size;
    // boundary is the number the next tick will take as b, which makes that tick's frame entry 0.
    g_sc.win_start = g_sc.boundary;
    g_sc.snap_csv = clock_get_vblank_elapsed();
    g_sc.snap_host_f = clock_get_host_frames();
    g_sc.state = SC_RECORD;
    // The window no longer needs a safe point, but a user's pending savestate request may, so the
    // services stay on in that case.
    exc_want_services(savestate_request_pending());
    std::fprintf(stderr, "corvane: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 g_sc.window, g_sc.boundary, pc, (size_t)size, g_sc.set.span, g_sc.snap_csv,
                 (unsigned long long)g_sc.snap_host_f, pc != resume_pc ? " (picked)" : "");
}

// Only requests the reload; rollback_selfcheck_on_present carries it out. The deadline lets the
// tick give up if that does not happen.
void selfcheck_want_reload(u32 now) {
    g_sc.state = SC_WAIT_RELOAD;
    g_sc.reload_wanted = true;
    g_sc.edge_deadline = now + SELFCHECK_EDGE_FRAMES;
}

// Harmless without a snapshot, as free accepts null, so abort and reset can call it in any state.
// Clearing the pointer prevents a second free.
void selfcheck_drop_snapshot(void) {
    std::free(g_sc.snap);
    g_sc.snap = nullptr;
    g_sc.snap_size = 0;
}

// Ends the current window, not the self-check: the state returns to SC_IDLE and another window may
// open after the interval. Neither the pass nor the fail count changes.
void rollback_selfcheck_abort(const char* reason) {
    std::fprintf(stderr, "corvane: selfcheck win#%u aborted (%s)\n", g_sc.window, reason);
    selfcheck_drop_snapshot();
    native_set_load_freeze(false);
    g_sc.reload_wanted = false;
    g_sc.priming = false;
    g_sc.state = SC_IDLE;
    g_sc.next_window = g_sc.boundary + g_sc.set.interval;
    exc_want_services(savestate_request_pending());
}

// Prints the verdict of a finished window. Only the warm count decides it; drift and cold
// mismatches are shown alongside, so a window with cold 3/32 and warm 0 is still a PASS.
void rollback_selfcheck_report(void) {
    const u32 span = g_sc.set.span;
    char drift[160];
    if (g_sc.drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%.100s)", g_sc.drift, span,
                      g_sc.drift_first, g_sc.drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
    if (g_sc.warm) {
        ++g_sc.fails;
        std::fprintf(stderr,
                     "corvane: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
                     "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                     g_sc.window, g_sc.warm, span, g_sc.warm_first, g_sc.cold, span, g_sc.cold_first, drift, g_sc.passes,
                     g_sc.fails);
    } else {
        ++g_sc.passes;
        std::fprintf(stderr,
                     "corvane: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)",
                     g_sc.window, span, span, g_sc.cold, span, drift, g_sc.passes, g_sc.fails);
    }
    if (g_sc.set.mash) std::fprintf(stderr, " mash_edges=%u", g_sc.edges);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // Ends the freeze that open_window began; the other way out is the abort.
    native_set_load_freeze(false);
}

bool rollback_selfcheck_armed(void) { return g_sc.state != SC_OFF; }
int rollback_selfcheck_state(void) { return g_sc.state; }
// Depends on the order of the state constants: those from SC_RECORD upward count as inside a
// window, so a new state must be placed accordingly.
bool rollback_selfcheck_in_window(void) { return g_sc.state >= SC_RECORD; }
bool rollback_selfcheck_is_resimulating(void) { return g_sc.state == SC_WAIT_RELOAD || g_sc.state == SC_RESIM; }
