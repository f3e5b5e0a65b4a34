// The periodic capture's per-frame step and its compile requests. All of
// it runs on the emulation thread; only the snapshot write itself runs on
// its own thread (autocapture_snapshot.cpp).
#include "native_tier/autocapture/autocapture.h"

#include "core/cpu/interp.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/native_port.h"
#include "disc_audio/cdrom/cdrom.h"
#include "native_tier/autocapture/autocapture_internal.h"
#include "native_tier/native_frame.h"
#include "platform/host_clock.h"

namespace {

// Each pair below is either-or. A check is due after 120 frames or 2000 ms, whichever comes first;
// 128 dispatches or 100000 instructions since the last check count as enough activity; snapshots
// are spaced by 300 frames or 5000 ms.
constexpr u64 CHECK_FRAMES = 120;
constexpr u64 CHECK_MS = 2000;
constexpr u64 MIN_DISPATCHES = 128;
constexpr u64 MIN_INSTRUCTIONS = 100000;
constexpr u64 SNAPSHOT_FRAMES = 300;
constexpr u64 SNAPSHOT_MS = 5000;
constexpr u32 MULTIPLIER_MAX = 64;

// Filled by position, so the order must follow the fields of `AutocapSources`.
const AutocapSources k_defaults = {
    clock_get_host_frames,       clock_host_milliseconds, cpu_dispatch_dirty_count,      cpu_dispatch_instruction_count,
    cdrom_is_loading_data,       native_get_registered_count, capture_store_armed, autocompile_get_trigger,
};
AutocapSources s_src = k_defaults;

Autocap s_ac;

// Six frames more for each attempt, at most 60: attempt 1 waits 6, attempt 3 waits 18, attempt 10
// and later 60.
u64 retry_wait(u32 count) { return count * 6u < 60u ? count * 6u : 60u; }

// A hash of 0 means that nothing is pending.
void drop_pending(void) {
    s_ac.pending_hash = 0;
    s_ac.next_request_frame = 0;
    s_ac.request_attempts = 0;
}

void request_compile(const AutocompileTrigger* trigger, u64 frame) {
    if (!s_ac.pending_hash || frame < s_ac.next_request_frame) return;
    // A busy compiler does not count as an attempt: the hash stays pending and the next tick asks
    // again.
    if (trigger->is_running()) return;
    const i32 registered = (i32)s_src.registered();
    if (s_ac.pending_hash == s_ac.last_compiled_hash && registered == s_ac.last_compiled_registered) {
        // Compiled before without a new native function: wait longer.
        if (s_ac.multiplier < MULTIPLIER_MAX) s_ac.multiplier *= 2;
        // The first repeat raises the multiplier from 1 to 2, so the next snapshot waits 600
        // frames or 10000 ms; at the limit of 64 it is 19200 frames or 320000 ms. A run that
        // starts sets it back to 1.
        s_ac.next_snapshot_frame = frame + s_ac.multiplier * SNAPSHOT_FRAMES;
        s_ac.next_snapshot_ms = s_src.now_ms() + s_ac.multiplier * SNAPSHOT_MS;
        drop_pending();
        return;
    }
    if (trigger->start_run()) {
        s_ac.multiplier = 1;
        // Must be recorded before `drop_pending`, which zeroes the hash. The count was read before
        // the run started, so functions registered since then make the comparison above differ and
        // allow the same hash again.
        s_ac.last_compiled_hash = s_ac.pending_hash;
        s_ac.last_compiled_registered = registered;
        s_ac.compile_requests++;
        drop_pending();
        return;
    }
    s_ac.request_attempts++;
    s_ac.next_request_frame = frame + retry_wait(s_ac.request_attempts);
}

void schedule_retry(CaptureJob* job, u64 frame) {
    job->snapshot_retries++;
    job->retry_frame = frame + retry_wait(job->snapshot_retries);
}

}  // namespace

Autocap& autocap(void) { return s_ac; }

// Takes one stage per call: a finished write, then a held job, then a pending hash, then a new
// check. Each earlier stage returns, so no new snapshot begins while an older one is still being
// written, retried or waiting for its compile.
void capture_autocap_tick(void) {
    const u64 frame = s_src.frame();
    const AutocompileTrigger* trigger = s_src.trigger();
    if (s_ac.state.load() == AUTOCAP_WRITTEN) {
        // The join comes before the job is read or freed, so the writing thread can no longer be
        // using it.
        autocap_join_thread();
        s_ac.state.store(AUTOCAP_IDLE);
        CaptureJob* job = s_ac.job;
        if (!job) return;
        // A zero hash marks a failed write; the job is then kept for another try.
        if (job->result_hash) {
            s_ac.pending_hash = job->result_hash;
            s_ac.next_request_frame = frame;
            s_ac.request_attempts = 0;
            capture_free_job(job);
            s_ac.job = nullptr;
            request_compile(trigger, frame);
        } else {
            schedule_retry(job, frame);
        }
        return;
    }
    if (s_ac.job) {   // a failed write waits for its retry
        if (s_ac.state.load() != AUTOCAP_IDLE || frame < s_ac.job->retry_frame) return;
        // Cleared so that a hash from an earlier try cannot pass for the result of this one.
        s_ac.job->result_hash = 0;
        if (!autocap_start_thread()) schedule_retry(s_ac.job, frame);
        return;
    }
    if (s_ac.pending_hash) {
        request_compile(trigger, frame);
        return;
    }
    if (!s_ac.enabled || !s_src.store_armed() || s_ac.state.load() != AUTOCAP_IDLE) return;
    const u64 now = s_src.now_ms();
    if (frame - s_ac.last_check_frame < CHECK_FRAMES && now - s_ac.last_check_ms < CHECK_MS) return;
    s_ac.last_check_frame = frame;
    s_ac.last_check_ms = now;
    const u64 dispatches = s_src.dirty_dispatches(), interpreted = s_src.interpreted();
    s_ac.last_dispatch_delta = dispatches - s_ac.prev_dispatches;
    const u64 instructions = interpreted - s_ac.prev_interpreted;
    // The baselines move at each check, even one that leads to nothing, so activity does not add
    // up: 100 dispatches in one period and 100 in the next do not reach 128.
    s_ac.prev_dispatches = dispatches;
    s_ac.prev_interpreted = interpreted;
    if (s_ac.last_dispatch_delta < MIN_DISPATCHES && instructions < MIN_INSTRUCTIONS) return;
    if (s_src.loading_data() || trigger->is_running()) return;
    if (frame < s_ac.next_snapshot_frame && now < s_ac.next_snapshot_ms) return;
    // Set before the start is tried, so a snapshot that fails to start waits the full interval
    // too. `request_compile` may push these limits further out.
    s_ac.next_snapshot_frame = frame + SNAPSHOT_FRAMES;
    s_ac.next_snapshot_ms = now + SNAPSHOT_MS;
    // A new tracking epoch: the next snapshot holds only what runs from now.
    if (capture_start_periodic_snapshot()) interp_clear_exec_tracking();
}

// Switching off stops new checks only; a held job or a pending hash is still worked off by the
// tick.
void capture_set_autocap_enabled(bool on) { s_ac.enabled = on; }

void capture_get_autocap_status(bool* enabled, u32* compile_requests, u64* last_dispatch_delta) {
    if (enabled) *enabled = s_ac.enabled;
    if (compile_requests) *compile_requests = s_ac.compile_requests;
    if (last_dispatch_delta) *last_dispatch_delta = s_ac.last_dispatch_delta;
}

// The set is copied; null brings the defaults back.
void capture_autocap_set_sources(const AutocapSources* sources) { s_src = sources ? *sources : k_defaults; }

void capture_autocap_view(AutocapView* out) {
    out->snapshot_state = s_ac.state.load();
    out->job_held = s_ac.job != nullptr;
    out->pending_hash = s_ac.pending_hash;
    out->next_request_frame = s_ac.next_request_frame;
    out->request_attempts = s_ac.request_attempts;
    out->last_check_frame = s_ac.last_check_frame;
    out->last_check_ms = s_ac.last_check_ms;
    out->last_dispatch_delta = s_ac.last_dispatch_delta;
    out->next_snapshot_frame = s_ac.next_snapshot_frame;
    out->next_snapshot_ms = s_ac.next_snapshot_ms;
    out->multiplier = s_ac.multiplier;
    out->last_compiled_hash = s_ac.last_compiled_hash;
    out->last_compiled_registered = s_ac.last_compiled_registered;
    out->compile_requests = s_ac.compile_requests;
}

// Puts a hash in the same state as a finished snapshot would, with `frame` as the earliest frame
// for the request.
void capture_autocap_set_pending(u64 hash, u64 frame) {
    s_ac.pending_hash = hash;
    s_ac.next_request_frame = frame;
    s_ac.request_attempts = 0;
}

void capture_autocap_reset(void) {
    // The thread must have ended before its job is freed.
    autocap_join_thread();
    if (s_ac.job) capture_free_job(s_ac.job);
    s_ac.job = nullptr;
    s_ac.state.store(AUTOCAP_IDLE);
    s_ac.enabled = false;
    drop_pending();
    s_ac.last_check_frame = s_ac.last_check_ms = 0;
    s_ac.prev_dispatches = s_ac.prev_interpreted = s_ac.last_dispatch_delta = 0;
    s_ac.next_snapshot_frame = s_ac.next_snapshot_ms = 0;
    s_ac.multiplier = 1;
    s_ac.last_compiled_hash = 0;
    s_ac.last_compiled_registered = -1;
    s_ac.compile_requests = 0;
    // Replaced sources are dropped as well, so a caller that wants its own must set them after the
    // reset.
    s_src = k_defaults;
}
