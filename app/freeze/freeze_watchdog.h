// The freeze watchdog: a thread that watches the emulation thread from
// outside. Every 100 ms it samples the machine's progress counters into a
// 64-entry heartbeat ring, rewrites psx_freeze_heartbeat.json in the
// working directory, judges the last 1.9 s healthy or one of four kinds of
// wedge, and on the first wedge of a kind writes a freeze dump
// (psx_freeze_dump_<backend>_<wall>_<n>.json) with the ring and, for a hard
// freeze, the emulation thread's native stack. At most two automatic dumps
// are written per process: one hard_freeze, one of the other kinds.
//
// Modal loops pause it (diag/freeze_watch.h); the fatal paths leave one dump
// of kind "fatal" through crash_write_fatal_freeze_dump.
#pragma once
#include "platform/types.h"

// Once per process, on the emulation thread: records the calling thread as
// the one to watch and starts the watchdog thread. name (at most 31
// characters; null or empty keeps "psx-runtime") names the backend in every
// file. A start that fails may be retried.
void crash_start_freeze_watchdog(const char* name);
// Once per process: a fresh sample written as a dump of kind "fatal"
// (reason is not written to it); while the watchdog runs the heartbeat is
// rewritten too, so that it shows the fatal reason. Safe in a fault handler
// (plain system calls and static buffers).
void crash_write_fatal_freeze_dump(const char* reason);

// The hot-pair table: guest calls that escaped their expected stack,
// counted by (site return address, wild PC) in 1,024 buckets; the guest
// core feeds it through crash_note_hot_pair (diag/run_report.h). Used by
// the emulation thread only; the watchdog reads it racily.
void crash_note_hot_pair_entry(u32 site_ra, u32 site_sp, u32 wild_pc, u32 guest_sp);
// The used bucket with the highest count (the lowest index wins a tie),
// zeros when the table is empty; unique is the number of distinct pairs.
void crash_top_hot_pair(u32* site_ra, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count, u32* unique);
// The first pair ever noted, with the host frame and whether a guest
// exception handler was running then (taken is false before the first).
struct HotPairFirst {
    bool taken;
    u32 site_ra, wild_pc, site_sp, guest_sp, frame;
    bool in_exception;
};
HotPairFirst crash_first_hot_pair(void);
