// The run fields the autocompile room's files share: one lock and one
// condition variable over the run, its output and the two shard queues.
#pragma once
#include <atomic>
#include <pthread.h>

#include "native_tier/cache/overlay_cache_layout.h"
#include "platform/process.h"
#include "platform/types.h"

struct OverlayPublishedShard;

constexpr u32 AUTOCOMPILE_LINE_MAX = 1023;           // characters a line may hold
constexpr u32 AUTOCOMPILE_TAIL_SIZE = 8192;
constexpr u32 AUTOCOMPILE_ANNOUNCED_PATH_MAX = 767;   // characters

// An announced module on its way: queued, prepared (shard set), published.
struct AutocompileItem {
    AutocompileItem* next;
    OverlayPublishedShard* shard;
    char path[AUTOCOMPILE_ANNOUNCED_PATH_MAX + 1];
};

struct AutocompileQueue {
    AutocompileItem* head;
    AutocompileItem* tail;
};

struct AutocompileRunFields {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    // The running command (recorded until the run worker has seen it end).
    ChildProcess child;
    bool child_recorded = false;
    pthread_t run_worker = {}, verify_worker = {};
    bool run_worker_started = false, verify_worker_started = false;
    bool stop = false, output_ended = false;
    char line[AUTOCOMPILE_LINE_MAX + 1] = {};
    u32 line_length = 0;
    bool overflow = false;
    char tail[AUTOCOMPILE_TAIL_SIZE] = {};
    u32 tail_length = 0;
    u32 ok = 0, failed = 0, skipped = 0;
    bool seen = false;
    u32 dropped_lines = 0, allocation_failures = 0, shard_failures = 0;
    AutocompileQueue announced = {}, ready = {};
    u32 ready_count = 0, preparing = 0, publishing = 0;
};
AutocompileRunFields& autocompile_fields(void);
extern std::atomic<int> autocompile_state;
extern std::atomic<int> autocompile_last_exit;

constexpr int AUTOCOMPILE_BUILD_FLAVOR = 2;   // what the modules are built for

// The back-off (emulation thread only): its clock, whether a run may
// start now, what it holds, and back to none (tests).
u64 autocompile_now_ms(void);
bool autocompile_backoff_passed(void);
void autocompile_get_backoff(u32* consecutive_failures, u64* retry_after_ms, bool* warned);
void autocompile_backoff_reset(void);

// Under the lock: a chunk of output into the line buffer and the tail.
void autocompile_feed_output(const char* bytes, size_t length);
// Under the lock: the end of the output (an unfinished line is dropped).
void autocompile_end_output(void);
// Resets the output, result and count fields (under the lock).
void autocompile_reset_run_fields(void);

void autocompile_queue_push(AutocompileQueue* q, AutocompileItem* item);
AutocompileItem* autocompile_queue_pop(AutocompileQueue* q);
void* autocompile_verify_worker(void*);
OverlayPublishedShard* autocompile_open_for_verify(const char* path);

// Joins whichever workers were started (emulation thread).
void autocompile_join_workers(void);
// The end of a closed run: success clears the back-off, anything else
// counts a failed run.
void autocompile_judge_run(void);
