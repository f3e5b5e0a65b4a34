// The periodic overlay capture: while an autocompile command is configured,
// every few seconds of real overlay activity the executed code is captured
// on the "overlay-capture-write" thread and each new capture is handed to
// the autocompile runs; a capture that was compiled already without adding
// a native function makes the wait between snapshots double (up to 64
// times). The frame pump's step and the switch are in
// native_tier/native_frame.h, the shutdown steps in
// native_tier/native_shutdown.h.
#pragma once
#include "platform/types.h"

struct AutocompileTrigger;

// Where the step reads the world; every slot is set (the defaults: the
// host frame counter, the host millisecond clock, the core's dirty-dispatch
// and interpreted-instruction counts, the CD-ROM drive's data loading, the
// tier's registered-function count and the autocompile trigger).
struct AutocapSources {
    u64 (*frame)(void);
    u64 (*now_ms)(void);
    u64 (*dirty_dispatches)(void);
    u64 (*interpreted)(void);
    bool (*loading_data)(void);
    u32 (*registered)(void);
    bool (*store_armed)(void);
    const AutocompileTrigger* (*trigger)(void);
};
// Null puts the defaults back (tests).
void capture_autocap_set_sources(const AutocapSources* sources);

enum AutocapSnapshotState { AUTOCAP_IDLE = 0, AUTOCAP_WRITING = 1, AUTOCAP_WRITTEN = 2 };

// The state machine as it stands (tests, diagnostics).
struct AutocapView {
    int snapshot_state;
    bool job_held;
    u64 pending_hash;
    u64 next_request_frame;
    u32 request_attempts;
    u64 last_check_frame, last_check_ms;
    u64 last_dispatch_delta;
    u64 next_snapshot_frame, next_snapshot_ms;
    u32 multiplier;
    u64 last_compiled_hash;
    i32 last_compiled_registered;
    u32 compile_requests;
};
void capture_autocap_view(AutocapView* out);
// Tests: a hash as if a snapshot had just been written at `frame`.
void capture_autocap_set_pending(u64 hash, u64 frame);
// Back to the state at start, waiting for a snapshot thread first.
void capture_autocap_reset(void);
