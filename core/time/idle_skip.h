// Idle-loop skip: recognises a guest wait loop from the outside and
// advances the guest clock over it. Exception delivery calls the check at
// each interrupt poll that finds nothing pending, with the poll site's PC.
// When four consecutive checks at one site show no store, no I/O access,
// the same number of cycles between them and registers that are unchanged
// (or one that counts down by one each time), the loop is steady: the
// check charges whole loop periods up to the next interrupt-raising event
// (at most 1,200,000 cycles at once), adjusting the counting register as
// if the iterations had run, but never running it down to its end.
#pragma once
#include "platform/types.h"

struct CpuContext;

// The poll site the detector tracks (0: none). The inline poll test reads
// it: a poll anywhere else can only start the detector over.
extern u32 idle_skip_site;

// Forgets any loop pattern; `now` becomes the time of the last check.
void clock_idle_skip_reset(u64 now);
// The setting (start-up decides it from [runtime] idle_skip or
// PSX_IDLE_SKIP); until set, PSX_IDLE_SKIP starting with '1' turns it on.
// Enabled is the setting, and no netplay session active and the rollback
// self-check not enabled.
void clock_set_idle_skip(bool on);
bool clock_idle_skip_enabled(void);
// At a poll that found no enabled interrupt pending.
void clock_idle_skip_check(CpuContext* ctx, u32 site_pc);
// A poll at another site than the tracked one, with the skip enabled:
// detection starts over at `site_pc` (0 forgets), without asking again
// whether the skip is enabled (the inline poll test has settled that) or
// whether a wait loop can be here at all (the check asks that when the
// site repeats, and forgets the loop then). It only resets the detector,
// so it is cheap enough for every block end of busy code.
void clock_idle_skip_restart(u32 site_pc);
// Raised and lowered around native calls: no skipping while above 0.
void clock_idle_skip_suppress(bool on);

struct IdleSkipStats {
    u64 skips;            // skips made
    u64 cycles_skipped;   // total cycles charged by them
    u32 last_key;         // poll site of the last skip
    u32 last_period;      // its loop period
};
IdleSkipStats clock_idle_skip_stats(void);
