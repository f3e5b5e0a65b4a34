// Preservation of executed code before a DMA transfer overwrites it, and
// the "overlay-preserve-write" thread that writes the preserved copies.
#include <cerrno>
#include <cstdio>
#include <pthread.h>

#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "native_tier/capture/capture_files.h"
#include "native_tier/capture/capture_internal.h"
#include "native_tier/capture/capture_store.h"
#include "platform/file_publish.h"
#include "platform/host_clock.h"

namespace {

constexpr u32 PAGE = 4096;
constexpr u32 GIVE_UP_AFTER = 4;   // failures a stopping writer still retries

// The mutex guards the flags, the job list and held.
struct PreserveWriter {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    pthread_t thread;
    bool running;
    bool stop;
    CaptureJob* head;
    CaptureJob* tail;
    u32 held;   // jobs queued or being written
};
PreserveWriter s_w;

void push(CaptureJob* job) {
    job->next = nullptr;
    if (s_w.tail) s_w.tail->next = job;
    else s_w.head = job;
    s_w.tail = job;
}

// The caller holds the mutex and has checked that head is set. Tail must be cleared with the last
// job, or the next push would link onto a job already taken out.
CaptureJob* pop(void) {
    CaptureJob* job = s_w.head;
    s_w.head = job->next;
    if (!s_w.head) s_w.tail = nullptr;
    job->next = nullptr;
    return job;
}

// Waits up to ms under the mutex; a stop request ends the wait early.
void back_off(u32 ms) {
    const timespec until = clock_realtime_deadline_ms(ms);
    // A newly queued job also signals wake, so the loop waits again for the same absolute
    // deadline.
    while (!s_w.stop && pthread_cond_timedwait(&s_w.wake, &s_w.mutex, &until) != ETIMEDOUT) {
    }
}

void* writer_main(void*) {
    capture_preserve_writer_thread();
    return nullptr;
}

bool any_executed(u32 first, u32 end) {
    // One map word covers 128 bytes (32 instruction words), so page 0x1000 to 0x2000 is map words
    // 32 to 63. Page-aligned bounds leave no partial map word.
    for (u32 w = first >> 7; w < end >> 7; ++w)
        if (executed_word_bitmap[w]) return true;
    return false;
}

// Queues a job over [start, end) unless the writer is missing, its queue
// is full or memory runs out.
bool queue_job(u32 start, u32 end) {
    if (!capture_ensure_preserve_writer()) return false;
    pthread_mutex_lock(&s_w.mutex);
    const bool full = s_w.held >= CAPTURE_QUEUE_CAP;
    pthread_mutex_unlock(&s_w.mutex);
    if (full) return false;
    CaptureJob* job = capture_build_job(start, end);
    if (!job) return false;
    // From here the writer owns the job and frees it; only a refused job is freed below.
    if (capture_queue_for_writer(job)) return true;
    capture_free_job(job);
    return false;
}

}  // namespace

void capture_store_preserve_before_overwrite(u32 address, u32 length) {
    if (length == 0 || !capture_store_enabled() || !capture_store_armed()) return;
    const u32 ram_size = mem_get_ram_size();
    const u32 o = address & 0x1FFFFFFFu;
    if (o >= ram_size) return;
    const u64 stop = (u64)o + length;
    const u32 last = (u32)(stop > ram_size ? ram_size : stop) - 1;
    // Widens the transfer to whole pages: o = 0x10FF0 with length 0x20 has its last byte at
    // 0x1100F, giving 0x10000 to 0x12000, two pages.
    const u32 start = o & ~(PAGE - 1), end = (last & ~(PAGE - 1)) + PAGE;
    if (!any_executed(start, end)) return;
    // When queueing fails, the capture is written on the calling thread instead. The tracking
    // below is cleared even if that fails too, because the old code is about to be overwritten.
    if (!queue_job(start, end) && capture_write_snapshot("preserve-sync-fallback", start, end, true) == 0)
        std::fprintf(stderr, "corvane: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
    // The next code loaded here starts with empty tracking.
    for (u32 page = start / PAGE; page < end / PAGE; ++page) interp_clear_exec_page(page);
}

// Creating the thread under the mutex keeps two callers from starting two writers. A failed
// creation leaves running false, so the next call tries again.
bool capture_ensure_preserve_writer(void) {
    pthread_mutex_lock(&s_w.mutex);
    if (!s_w.running) {
        s_w.stop = false;
        s_w.running = pthread_create(&s_w.thread, nullptr, writer_main, nullptr) == 0;
    }
    const bool running = s_w.running;
    pthread_mutex_unlock(&s_w.mutex);
    return running;
}

void capture_preserve_writer_thread(void) {
    platform_lower_thread_priority();
    pthread_setname_np(pthread_self(), "overlay-preserv");   // the system keeps 15 characters
    pthread_mutex_lock(&s_w.mutex);
    for (;;) {
        while (!s_w.head && !s_w.stop) pthread_cond_wait(&s_w.wake, &s_w.mutex);
        // A stop request ends the loop only once the list is empty, so jobs still queued are
        // written first.
        if (!s_w.head) break;
        CaptureJob* job = pop();
        // The write runs without the mutex, so other threads can queue jobs meanwhile. The popped
        // job stays counted in held until it is freed or given up.
        pthread_mutex_unlock(&s_w.mutex);
        job->result_hash = capture_write_files(job->page_words, job->pages, job->dispatch_entry, job->segments,
                                               job->executed, job->ram, "preserve-outgoing", job->sequence);
        if (job->result_hash) {
            capture_free_job(job);
            pthread_mutex_lock(&s_w.mutex);
            s_w.held--;
            continue;
        }
        const u32 count = ++job->write_retries;
        pthread_mutex_lock(&s_w.mutex);
        // Without a stop request a job is retried for as long as it fails; once stopping, its
        // fifth failure drops it, counting those from before the stop. A retry goes to the tail,
        // behind waiting jobs, after 100, 200, 300 and then 1000 ms; a stop cuts the wait short.
        if (!s_w.stop || count <= GIVE_UP_AFTER) {
            push(job);
            back_off(count < 4 ? count * 100 : 1000);
            continue;
        }
        s_w.held--;
        pthread_mutex_unlock(&s_w.mutex);
        std::fprintf(stderr, "corvane: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
        capture_free_job(job);
        pthread_mutex_lock(&s_w.mutex);
    }
    pthread_mutex_unlock(&s_w.mutex);
}

void capture_stop_preserve_writer(void) {
    pthread_mutex_lock(&s_w.mutex);
    if (!s_w.running) {
        pthread_mutex_unlock(&s_w.mutex);
        return;
    }
    s_w.stop = true;
    pthread_cond_broadcast(&s_w.wake);
    pthread_mutex_unlock(&s_w.mutex);
    // Joined without the mutex, which the writer needs to finish. Running is cleared only
    // afterwards, so no second writer starts while this one is still draining its jobs.
    pthread_join(s_w.thread, nullptr);
    pthread_mutex_lock(&s_w.mutex);
    s_w.running = false;
    pthread_mutex_unlock(&s_w.mutex);
}

u32 capture_preserve_jobs_held(void) {
    pthread_mutex_lock(&s_w.mutex);
    const u32 n = s_w.held;
    pthread_mutex_unlock(&s_w.mutex);
    return n;
}

// On false the job still belongs to the caller. This function does not check the queue limit;
// queue_job does that beforehand.
bool capture_queue_for_writer(CaptureJob* job) {
    if (!job || !capture_ensure_preserve_writer()) return false;
    pthread_mutex_lock(&s_w.mutex);
    push(job);
    s_w.held++;
    pthread_cond_signal(&s_w.wake);
    pthread_mutex_unlock(&s_w.mutex);
    return true;
}
