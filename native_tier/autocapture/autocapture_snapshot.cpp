// The periodic snapshot's thread, and what shutdown does with a snapshot
// still running or waiting for its retry.
#include <cstdio>

#include "core/bus/memory.h"
#include "native_tier/autocapture/autocapture_internal.h"
#include "native_tier/capture/capture_files.h"
#include "native_tier/native_shutdown.h"
#include "platform/file_publish.h"

namespace {

// Writes a capture of all of RAM to files on its own thread and settles that capture at shutdown.
// capture_start_periodic_snapshot builds the job and starts the thread, which puts the hash into
// the job and then moves the state to AUTOCAP_WRITTEN. That store comes last, so a thread that
// loads the written state also sees the hash. Both shutdown paths join the thread before they
// touch the job.
void* snapshot_thread(void*) {
    platform_lower_thread_priority();
    pthread_setname_np(pthread_self(), "overlay-capture");   // "overlay-capture-write" cut to the system's 15
    Autocap& ac = autocap();
    CaptureJob* job = ac.job;
    job->result_hash = capture_write_files(job->page_words, job->pages, job->dispatch_entry, job->segments,
                                           job->executed, job->ram, "autocap", job->sequence);
    ac.state.store(AUTOCAP_WRITTEN);
    return nullptr;
}

}  // namespace

bool autocap_start_thread(void) {
    Autocap& ac = autocap();
    // Set before the thread exists: a quick write could store AUTOCAP_WRITTEN before
    // pthread_create returns, and a later store here would overwrite it.
    ac.state.store(AUTOCAP_WRITING);
    ac.thread_started = pthread_create(&ac.thread, nullptr, snapshot_thread, nullptr) == 0;
    if (!ac.thread_started) ac.state.store(AUTOCAP_IDLE);
    return ac.thread_started;
}

void autocap_join_thread(void) {
    Autocap& ac = autocap();
    if (!ac.thread_started) return;
    pthread_join(ac.thread, nullptr);
    ac.thread_started = false;
}

bool capture_start_periodic_snapshot(void) {
    Autocap& ac = autocap();
    CaptureJob* job = capture_build_job(0, mem_get_ram_size());
    if (!job) return false;
    job->result_hash = 0;
    // The new thread reads ac.job, so the job must be in place before the start.
    ac.job = job;
    if (autocap_start_thread()) return true;
    ac.job = nullptr;
    capture_free_job(job);
    return false;
}

void capture_abandon_snapshot() {
    Autocap& ac = autocap();
    if (ac.state.load() == AUTOCAP_IDLE) return;
    // A running write finishes first; what it wrote stays on disk.
    autocap_join_thread();
    if (ac.job) capture_free_job(ac.job);
    ac.job = nullptr;
    ac.state.store(AUTOCAP_IDLE);
}

void capture_queue_pending_snapshot() {
    Autocap& ac = autocap();
    if (CaptureJob* job = ac.job) {
        autocap_join_thread();
        ac.job = nullptr;
        ac.state.store(AUTOCAP_IDLE);
        // A nonzero hash means the write succeeded. With zero the job passes to the writer for
        // another try and is freed here only when the queue refuses it.
        if (job->result_hash) {
            capture_free_job(job);
        } else if (!capture_queue_for_writer(job)) {
            std::fprintf(stderr, "corvane: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            capture_free_job(job);
        }
    }
    capture_stop_preserve_writer();
}
