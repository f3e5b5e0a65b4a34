// Announced modules on their way into the tier: the verify worker opens
// and checks one at a time (three tries 100 ms apart, for a file the
// compiler may still hold), and the emulation thread's poll publishes at
// most one per frame, then closes the run once nothing is left in flight.
// One shard at most is being prepared, waiting or being published.
#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/autocompile/autocompile_internal.h"
#include "native_tier/autocompile/autocompile_run.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/publish/shard_publish.h"
#include "platform/host_clock.h"

namespace {

// Moves each announced module from the announced queue to the verify worker, then the ready queue,
// then the poll. The queues and counts are touched under f.lock, but opening and publishing run
// with it released, so the preparing and publishing counts stand for an item that is on neither
// queue. Once the output has ended and the announced queue is drained, the worker sets
// AUTOCOMPILE_DONE, and a later check in the poll joins the workers and returns the state to idle.
constexpr int OPEN_ATTEMPTS = 3;
constexpr u32 RETRY_MS = 100;

OverlayPublishedShard* (*s_opener)(const char*) = nullptr;

// Releases a shard that never reached publication along with its item. The poll clears item->shard
// before publishing, because from then on the shard is no longer the item's to release.
void free_item(AutocompileItem* item) {
    if (item->shard) autocompile_release_shard(item->shard);
    delete item;
}

// Sleeps only between tries, so three failed opens cost 200 ms of waiting. The stop flag is read
// before each sleep, and a stop returns null just as a failed open does.
OverlayPublishedShard* open_with_retries(AutocompileRunFields& f, const char* path) {
    for (int attempt = 1;; ++attempt) {
        if (OverlayPublishedShard* shard = autocompile_open_for_verify(path)) return shard;
        if (attempt >= OPEN_ATTEMPTS) return nullptr;
        pthread_mutex_lock(&f.lock);
        const bool stop = f.stop;
        pthread_mutex_unlock(&f.lock);
        if (stop) return nullptr;
        clock_sleep_ms(RETRY_MS);
    }
}

}  // namespace

OverlayPublishedShard* autocompile_open_for_verify(const char* path) {
    return s_opener ? s_opener(path) : autocompile_open_shard(path);
}

void autocompile_set_shard_opener(OverlayPublishedShard* (*open)(const char* path)) { s_opener = open; }

void* autocompile_verify_worker(void*) {
    AutocompileRunFields& f = autocompile_fields();
    pthread_mutex_lock(&f.lock);
    for (;;) {
        while (!f.announced.head && !f.stop && !f.output_ended) pthread_cond_wait(&f.wake, &f.lock);
        while (f.announced.head && !f.stop && (f.publishing || f.ready.head)) pthread_cond_wait(&f.wake, &f.lock);
        // A stop leaves at once, with queued items left for autocompile_clear_queues to free. An
        // ended output leaves only when the announced queue is empty, and only that way out sets
        // AUTOCOMPILE_DONE.
        if (f.stop || (!f.announced.head && f.output_ended)) {
            const bool stopped = f.stop;
            pthread_mutex_unlock(&f.lock);
            if (!stopped) autocompile_state.exchange(AUTOCOMPILE_DONE);
            return nullptr;
        }
        AutocompileItem* item = autocompile_queue_pop(&f.announced);
        // The item is now on no queue; this count makes autocompile_clear_queues refuse while the
        // open runs without the lock.
        f.preparing++;
        pthread_mutex_unlock(&f.lock);

        OverlayPublishedShard* shard = open_with_retries(f, item->path);

        pthread_mutex_lock(&f.lock);
        f.preparing--;
        if (!shard) {
            f.shard_failures++;
            delete item;
            continue;
        }
        item->shard = shard;
        while (f.ready.head && !f.stop) pthread_cond_wait(&f.wake, &f.lock);
        // No queue holds this item yet, so on a stop it must be freed here together with its
        // shard.
        if (f.stop) {
            pthread_mutex_unlock(&f.lock);
            free_item(item);
            return nullptr;
        }
        autocompile_queue_push(&f.ready, item);
        f.ready_count++;
    }
}

void autocompile_poll(void) {
    if (!autocompile_is_initialised()) return;
    AutocompileRunFields& f = autocompile_fields();
    pthread_mutex_lock(&f.lock);
    AutocompileItem* item = autocompile_queue_pop(&f.ready);
    if (item) {
        f.ready_count--;
        // Raised under the same lock as the pop, so the worker cannot see an empty ready queue and
        // miss the publication. With A and B announced, B stays unopened until A is published and
        // the broadcast below wakes the worker.
        f.publishing++;
    }
    pthread_mutex_unlock(&f.lock);
    if (item) {
        OverlayPublishedShard* shard = item->shard;
        item->shard = nullptr;   // consumed by the publication
        const i32 result = native_publish_shard(shard);
        delete item;
        pthread_mutex_lock(&f.lock);
        if (result <= 0) f.shard_failures++;
        if (f.publishing > 0) f.publishing--;
        pthread_cond_broadcast(&f.wake);
        pthread_mutex_unlock(&f.lock);
    }
    // The last shard can be published and the run closed in the same call, since publishing has
    // dropped again by now.
    if (autocompile_state.load() != AUTOCOMPILE_DONE) return;
    pthread_mutex_lock(&f.lock);
    const bool busy = f.announced.head || f.ready.head || f.preparing || f.publishing;
    pthread_mutex_unlock(&f.lock);
    if (busy) return;
    // Both workers are done or about to return.
    autocompile_join_workers();
    bool seen;
    pthread_mutex_lock(&f.lock);
    seen = f.seen;
    pthread_mutex_unlock(&f.lock);
    if (!seen) {
        seen = autocompile_parse_result_line();
        pthread_mutex_lock(&f.lock);
        f.seen = seen;
        pthread_mutex_unlock(&f.lock);
    }
    // Idle lets autocompile_start_run reset the run's fields and overwrite the thread handles, so
    // the join and the result line must come first.
    autocompile_state.exchange(AUTOCOMPILE_IDLE);
    native_rescan_cache();
    autocompile_judge_run();
}

bool autocompile_clear_queues(void) {
    AutocompileRunFields& f = autocompile_fields();
    pthread_mutex_lock(&f.lock);
    // An item being prepared or published is in another step's hands and cannot be dropped here;
    // autocompile_start_run takes the false as a reason not to start.
    if (f.publishing || f.preparing) {
        pthread_mutex_unlock(&f.lock);
        return false;
    }
    // Both lists are detached under the lock and freed after it, so no shard is released while it
    // is held.
    AutocompileItem* announced = f.announced.head;
    AutocompileItem* ready = f.ready.head;
    f.announced = AutocompileQueue{};
    f.ready = AutocompileQueue{};
    f.ready_count = 0;
    pthread_cond_broadcast(&f.wake);
    pthread_mutex_unlock(&f.lock);
    for (AutocompileItem* list : {announced, ready}) {
        while (list) {
            AutocompileItem* next = list->next;
            free_item(list);
            list = next;
        }
    }
    return true;
}
