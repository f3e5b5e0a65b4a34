// What the self-check's files share: its one state record and the steps
// one file takes for another.
#pragma once
#include "input/pads/pad_frame.h"
#include "platform/types.h"
#include "savestate/selfcheck.h"
#include "savestate/selfcheck/state_digest.h"

struct CpuContext;

constexpr u32 SELFCHECK_MAX_SPAN = 120;
constexpr u32 SELFCHECK_PORTS = 8;
constexpr u32 SELFCHECK_FIRST_WINDOW = 900;   // boundaries: past the boot and the intro
constexpr u32 SELFCHECK_EDGE_FRAMES = 10;     // frames a snapshot or reload may wait for its chance

enum SelfCheckState : int { SC_OFF, SC_IDLE, SC_WAIT_SNAP, SC_RECORD, SC_WAIT_RELOAD, SC_RESIM };

// A reference frame of a counted replay: its digests and where the CPU was.
struct SelfCheckRef {
    StateDigest d;
    u64 cycles;
    u32 csv;   // cycles since VBlank
    u32 pc;
    u32 gpr[32];
};

struct SelfCheck {
    int state;
    SelfCheckSettings set;
    CpuContext* ctx;
    u32 bios_id, entry;
    u32 boundary;      // frames ticked
    u32 next_window;   // the boundary from which a window may open
    u32 window;        // counted from 1
    u32 win_start, edge_deadline;
    u32 replay;        // 0 before the first counted replay, then 1..3
    u32 prime_left;
    bool priming, reload_wanted;
    u32 index;         // the replayed frame
    u8* snap;
    u64 snap_size;
    u32 snap_csv;
    u64 snap_host_f;
    HostPadFrame notes[SELFCHECK_PORTS];   // this frame's applied input; valid marks a noted port
    HostPadFrame rec_notes[SELFCHECK_MAX_SPAN][SELFCHECK_PORTS];
    StateDigest rec[SELFCHECK_MAX_SPAN];
    SelfCheckRef ref[SELFCHECK_MAX_SPAN];
    SelfCheckRef post;   // replay 1 right after its reload
    u64 post_host_f;
    u32 drift, drift_first;
    char drift_parts[128];
    u32 cold, cold_first, warm, warm_first;
    u32 passes, fails;
    // The input generator.
    u16 held;
    u32 hold;
    bool boundary_seen;
    u32 last_boundary;
    u32 edges;
    u32 seed;
};
extern SelfCheck g_sc;

// Pad notes.
void selfcheck_clear_notes(void);
u32 selfcheck_notes_digest(const HostPadFrame notes[SELFCHECK_PORTS]);
void rollback_selfcheck_apply_recorded_input(u32 index);
void selfcheck_mash_reset(u32 seed);

// The window's end: by abort or by the report after replay 3.
void rollback_selfcheck_abort(const char* reason);
void rollback_selfcheck_report(void);
void selfcheck_drop_snapshot(void);
// Waits for the next present to reload the snapshot.
void selfcheck_want_reload(u32 now);
// The register and interrupt diagnostics under one tag.
void selfcheck_print_diagnostics(const u32 reference[32], const CpuContext* ctx, const char* tag);
