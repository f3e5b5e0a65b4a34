// The inline test before a poll: whether the full poll (deliver_exception)
// could do anything beyond counting. It could not when no interrupt or
// software interrupt is pending, no handler runs, no thread switch waits,
// the idle skip is decided (exc_poll_gate), no cycles are batched and
// this blocked poll is not the one that runs the host services. The full
// poll would then count an idle, blocked poll, which is what this does.
// Translated block ends and the interpreter's taken branches use it.
//
// With the idle skip on, a poll at another site than the one the idle
// detector tracks can only start the detector over: that restart runs
// here, and only a poll that repeats the tracked site takes the full path.
// A check that finds nothing thus costs a compare and, at a new site, one
// short call.
#pragma once
#include "core/abi/cpu_context.h"
#include "core/exc/exc.h"
#include "core/time/idle_skip.h"
#include "core/time/irq.h"

// True when the poll at pc was quiet and is counted; false when the caller
// must poll in full (nothing is counted then).
static inline __attribute__((always_inline, unused)) bool exc_take_quiet_poll(CpuContext* ctx, u32 pc) {
    const u32 blocked = exc_blocked_polls + 1;
    const u32 gate = exc_poll_gate;
    const u32 due = (irq_stat & irq_mask) | (ctx->cop0[COP0_CAUSE] & ctx->cop0[COP0_STATUS] & CAUSE_SOFTWARE) |
                    (gate & ~EXC_GATE_IDLE_SKIP) | cycle_batch | ((blocked & (EXC_SERVICE_EVERY - 1)) == 0);
    if (__builtin_expect(due != 0, 0)) return false;
    if (__builtin_expect(gate != 0, 0)) {
        // The site the full poll would hand the detector.
        const u32 site = site_resume_pc ? site_resume_pc : pc;
        if (site == idle_skip_site) return false;
        clock_idle_skip_restart(site);
    }
    exc_blocked_polls = blocked;
    ++exc_quiet_polls;
    return true;
}
