// The rollback self-check (PSX_RB_SELFCHECK): a developer facility that
// proves the machine can be snapshotted, restored and re-simulated
// deterministically. Every `interval` frames (from frame 900 on) it takes
// a snapshot at a guest safe point, records `span` frames with per-part
// state digests and the pad input of each, then reloads the snapshot and
// re-simulates the window with the recorded input: PRIME uncounted warm-up
// passes, then three counted replays (1 against the recording: restore
// drift; 2 against 1: cold; 3 against 2: warm, which decides PASS or FAIL).
// One PASS or FAIL line a window on standard error. Its hooks at guest
// safe points are the save-state port of the core; the frame pump and the
// host's VBlank hook run its per-frame steps (savestate/selfcheck_frame.h);
// pad sampling reaches its pad side through savestate/pad_record.h.
// Emulation thread only.
#pragma once
#include "platform/types.h"

struct CpuContext;

struct SelfCheckSettings {
    bool enabled;
    u32 interval;   // frames between windows, 120..1,000,000
    u32 span;       // frames a window, 4..120
    bool fault;     // flip one reference digest bit after replay 1
    u32 prime;      // warm-up passes, at most 4
    bool mash;      // generated pad input
    u32 mash_rate;  // percent, 1..100
    u32 mash_seed;  // never 0
};
// The PSX_RB_SELFCHECK* variables with their defaults and limits.
SelfCheckSettings rollback_selfcheck_read_settings(void);

// Arms the self-check from its settings before the guest runs (the BIOS
// word sum and the entry word go into its snapshots' headers). It stays
// off under the legacy thread scheduler: a reload restarts the guest
// through the run loop.
void rollback_selfcheck_init(CpuContext* ctx, u32 bios_sum, u32 entry_pc);

// The guest safe point (installed as the core's save-state port entry):
// takes the snapshot while one is wanted.
void rollback_selfcheck_take_snapshot(CpuContext* ctx, u32 resume_pc);
// The reload itself; `via` names the caller in the report. On success it
// restarts the guest at the snapshot's PC and does not return.
void rollback_selfcheck_load_snapshot(CpuContext* ctx, const char* via);

// The general registers that differ between a reference and `ctx`, on one
// line tagged `tag` (at most 12 listed).
void rollback_selfcheck_print_gpr_diff(const u32 reference[32], const CpuContext* ctx, const char* tag);

// Queries: armed (not off), and the state (0 off, 1 idle, 2 waiting for a
// snapshot, 3 recording, 4 waiting to reload, 5 re-simulating).
bool rollback_selfcheck_armed(void);
int rollback_selfcheck_state(void);
// Input changes the generator made so far.
u32 rollback_selfcheck_mash_edges(void);

// Tests: the guest's restart after a reload (it must not return); null
// puts the scheduler's back.
void rollback_selfcheck_set_restart(void (*restart)(u32 pc));
// Tests: back to off with every counter and the generator reset, the
// snapshot dropped.
void rollback_selfcheck_reset(void);
