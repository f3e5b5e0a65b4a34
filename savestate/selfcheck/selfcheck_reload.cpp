// The self-check's reload: at a present, the snapshot goes back into the
// machine, the host's timelines are put back to the snapshot's, and the
// guest restarts at the snapshot's PC through the run loop (the host stack
// of the frame that asked is abandoned, so nothing here has a destructor).
#include <cstdio>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/bus/mem_diag.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/native_port.h"
#include "core/exc/exc.h"
#include "core/exc/scheduler.h"
#include "core/time/clock.h"
#include "core/time/idle_skip.h"
#include "core/time/vblank.h"
#include "gpu/commands/gpu.h"
#include "savestate/container/savestate_container.h"
#include "savestate/savestate_host.h"
#include "savestate/selfcheck/selfcheck_internal.h"
#include "savestate/selfcheck_frame.h"

namespace {

// The restart goes through this pointer so that rollback_selfcheck_set_restart can put another
// function in its place; passing null there brings sched_restart_at_pc back.
void (*s_restart)(u32 pc) = sched_restart_at_pc;

// Adds up the set bits of the modified-code bitmap word by word, so words of 0x3 and 0x1 give 3
// pages.
u32 modified_code_pages(void) {
    u32 pages = 0;
    const u32 words = mem_dirty_code_word_count();
    for (u32 i = 0; i < words; ++i) pages += (u32)__builtin_popcount(mem_get_dirty_code_word(i));
    return pages;
}

// The guest core's delivery counters and switches just before the reload.
void print_ambient(const char* via) {
    u64 polls = 0, masked = 0, idle = 0, decision_polls = 0, decisions = 0, deliveries = 0;
    exc_get_poll_counters(&polls, &masked, &idle, &decision_polls, &decisions, &deliveries);
    // The pass number is the one about to start: begin_counted_replay raises g_sc.replay only
    // after the load, so the first counted reload has replay 0 and prints pass=1. Priming passes
    // print 0.
    std::fprintf(stderr,
                 "corvane: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
                 "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 g_sc.window, g_sc.priming ? 0 : (int)g_sc.replay + 1, via, exc_get_site_resume_pc(),
                 exc_get_compiled_resume_pc(), exc_get_last_resume_pc(), (unsigned long long)exc_get_last_poll_cycle(),
                 (unsigned long long)exc_get_poll_count(), (u32)masked, exc_get_delivery_site(),
                 (unsigned long long)mem_get_counters()->raw_stores, (unsigned long long)exc_get_delivery_serial(),
                 exc_handler_active() ? 1 : 0, exc_defer_switch_enabled() ? 1 : 0, clock_idle_skip_enabled() ? 1 : 0,
                 (int)native_get_registered_count(), modified_code_pages(), (unsigned long long)decisions,
                 (unsigned long long)deliveries);
}

// Keeps the machine as replay 1 found it right after the load, the baseline for compare_post_load
// in the later replays. PC is stored apart because the frame digest takes it as 0.
void keep_post_load(const StateDigest& d, const CpuContext* ctx) {
    g_sc.post.d = d;
    g_sc.post.cycles = clock_now();
    g_sc.post.csv = clock_get_vblank_elapsed();
    g_sc.post.pc = ctx->pc;
    std::memcpy(g_sc.post.gpr, ctx->gpr, sizeof g_sc.post.gpr);
    g_sc.post_host_f = clock_get_host_frames();
}

// Replays after the first start where replay 1 started: the freshly loaded
// machine is compared with that.
void compare_post_load(const StateDigest& d, const CpuContext* ctx) {
    const SelfCheckRef& p = g_sc.post;
    char parts[128];
    const int n = rollback_selfcheck_compare(&p.d, &d, parts);
    std::fprintf(stderr,
                 "corvane: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 g_sc.window, (int)g_sc.replay, ctx->pc, g_sc.set.span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
                 p.d.core, d.core, p.d.ram, d.ram, p.d.cpu, d.cpu, p.d.clk, d.clk, (unsigned long long)p.cycles,
                 (unsigned long long)clock_now(), (unsigned long long)g_sc.post_host_f,
                 (unsigned long long)clock_get_host_frames(), (int)native_get_registered_count(),
                 native_get_load_freeze() ? 1 : 0);
    char tag[48];
    // A digest mismatch and a bare register mismatch get different tags. The cpu digest already
    // covers the registers, so the second branch can be reached only if two different register
    // sets share a CRC.
    if (n) {
        std::snprintf(tag, sizeof tag, "win#%u post_load", g_sc.window);
        rollback_selfcheck_print_gpr_diff(p.gpr, ctx, tag);
    } else if (std::memcmp(p.gpr, ctx->gpr, sizeof p.gpr) != 0) {
        std::snprintf(tag, sizeof tag, "win#%u post_load_gpr", g_sc.window);
        rollback_selfcheck_print_gpr_diff(p.gpr, ctx, tag);
    }
    // The digests cannot show a different PC, since rollback_selfcheck_digest_frame zeroes it in
    // its copy, so it is checked here by itself.
    if (p.pc != ctx->pc)
        std::fprintf(stderr, "corvane: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", g_sc.window, p.pc, ctx->pc);
}

// Starts counted replay 1, 2 or 3 on the freshly loaded machine. The mismatch counters are cleared
// only ahead of replay 1, because each replay fills its own counter and the report reads them
// together after replay 3.
void begin_counted_replay(const CpuContext* ctx) {
    if (g_sc.replay == 0) {
        g_sc.drift = g_sc.drift_first = g_sc.cold = g_sc.cold_first = g_sc.warm = g_sc.warm_first = 0;
        g_sc.drift_parts[0] = 0;
    }
    ++g_sc.replay;
    g_sc.state = SC_RESIM;
    // The digest is taken before the guest runs again, so a difference here comes from the load
    // and not from the replayed frames.
    StateDigest d;
    rollback_selfcheck_digest_frame(ctx, &d);
    if (g_sc.replay > 1) {
        compare_post_load(d, ctx);
        return;
    }
    keep_post_load(d, ctx);
    std::fprintf(stderr,
                 "corvane: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
                 "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                 g_sc.window, ctx->pc, g_sc.set.span, d.core, d.ram, d.cpu, d.clk, (unsigned long long)g_sc.post.cycles,
                 (unsigned long long)g_sc.post_host_f, (int)native_get_registered_count(),
                 native_get_load_freeze() ? 1 : 0);
}

}  // namespace

// Acts only while a reload asked for by selfcheck_want_reload is outstanding; at other presents it
// does nothing. If no present comes in time, the tick ends the window through the edge deadline.
void rollback_selfcheck_on_present(void) {
    if (g_sc.state == SC_WAIT_RELOAD && g_sc.reload_wanted && g_sc.ctx)
        rollback_selfcheck_load_snapshot(g_sc.ctx, "present");
}

// Loads the snapshot, repairs the state that lives beside it, enters SC_RESIM and restarts the
// guest. The repairs have to come after savestate_load and before the restart, or the replay would
// begin with timelines left over from the frames that ran since the snapshot.
void rollback_selfcheck_load_snapshot(CpuContext* ctx, const char* via) {
    g_sc.reload_wanted = false;
    print_ambient(via);
    // A missing snapshot or a refused load ends the window through the abort, and the function
    // returns without restarting the guest.
    if (!g_sc.snap || !savestate_load(g_sc.snap, g_sc.snap_size, g_sc.bios_id, g_sc.entry, ctx)) {
        rollback_selfcheck_abort("snap load failed");
        return;
    }
    clock_resync_after_state_load(ctx);
    exc_reset_delivery_state();
    // Checked after the resync, so the value the replay starts with is the one noted when the
    // snapshot was taken, whatever the resync left.
    if (clock_get_vblank_elapsed() != g_sc.snap_csv) clock_set_vblank_elapsed(g_sc.snap_csv);
    clock_set_host_frames(g_sc.snap_host_f);
    native_bump_load_generation();
    // The CD audio ring is part of the snapshot: emptying it here would
    // drop the frames the recording went on to mix.
    savestate_host().after_selfcheck_restore();
    gpu_reset_vblank_hook_guard();
    gpu_clear_vblank_pending();
    // The replay counts its frames from 0 again, so its first tick is held against entry 0 of the
    // recording.
    g_sc.index = 0;
    if (g_sc.priming) {
        g_sc.state = SC_RESIM;
        std::fprintf(stderr, "corvane: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", g_sc.window,
                     ctx->pc, g_sc.set.span, via);
    } else {
        begin_counted_replay(ctx);
    }
    // Flushed before the restart, because control is not expected to come back here afterwards.
    std::fflush(stderr);
    // The PC is the one the snapshot carries: rollback_selfcheck_take_snapshot wrote its chosen
    // resume address into the saved context.
    s_restart(ctx->pc);
}

void rollback_selfcheck_set_restart(void (*restart)(u32 pc)) { s_restart = restart ? restart : sched_restart_at_pc; }

// Lists differing registers as reference/current pairs and stops at 12. An entry takes at most 22
// characters with its space (" r31=" and two 8-digit values with a slash), so 12 of them need 264
// of the 512 bytes; raising the limit means checking the buffer too.
void rollback_selfcheck_print_gpr_diff(const u32 reference[32], const CpuContext* ctx, const char* tag) {
    constexpr int MAX_LISTED = 12;
    char text[512];
    size_t used = 0;
    int n = 0;
    text[0] = 0;
    for (int r = 0; r < 32 && n < MAX_LISTED; ++r) {
        if (reference[r] == ctx->gpr[r]) continue;
        const int w = std::snprintf(text + used, sizeof text - used, "%sr%d=%08x/%08x", n ? " " : "", r, reference[r],
                                    ctx->gpr[r]);
        if (w > 0) used += (size_t)w;
        ++n;
    }
    std::fprintf(stderr, "corvane: selfcheck %s gpr_diff n=%d %s%s\n", tag, n, n ? text : "(none)",
                 n == MAX_LISTED ? " ..." : "");
}

void selfcheck_print_diagnostics(const u32 reference[32], const CpuContext* ctx, const char* tag) {
    rollback_selfcheck_print_gpr_diff(reference, ctx, tag);
    exc_print_last_irq_context(tag);
}
