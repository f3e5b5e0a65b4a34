// What the periodic capture's two files share: its state and the step
// that starts a snapshot.
#pragma once
#include <atomic>
#include <pthread.h>

#include "native_tier/autocapture/autocapture.h"
#include "native_tier/capture/capture_store.h"

struct Autocap {
    bool enabled = false;
    std::atomic<int> state{AUTOCAP_IDLE};
    CaptureJob* job = nullptr;   // not touched by this thread while the state is 1
    pthread_t thread = {};
    bool thread_started = false;
    u64 pending_hash = 0;        // a written capture not yet handed over
    u64 next_request_frame = 0;
    u32 request_attempts = 0;
    u64 last_check_frame = 0, last_check_ms = 0;
    u64 prev_dispatches = 0, prev_interpreted = 0;
    u64 last_dispatch_delta = 0;
    u64 next_snapshot_frame = 0, next_snapshot_ms = 0;
    u32 multiplier = 1;          // doubled up to 64
    u64 last_compiled_hash = 0;
    i32 last_compiled_registered = -1;
    u32 compile_requests = 0;
};
Autocap& autocap(void);

// Starts the thread on the current job (state 1); false, with the state
// back at 0, when it cannot start.
bool autocap_start_thread(void);
// Joins the snapshot thread when one was started.
void autocap_join_thread(void);
// A new snapshot of all of RAM; false when no job could be built or its
// thread started (the job is then freed).
bool capture_start_periodic_snapshot(void);
