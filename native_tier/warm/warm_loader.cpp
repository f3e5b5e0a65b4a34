// Warm slots, the warm list and the warm thread.
#include "native_tier/warm/warm_loader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "native_tier/cache/candidate_table.h"
#include "native_tier/loader/overlay_loader.h"
#include "platform/dynlib.h"
#include "platform/host_clock.h"

namespace {

// The warm thread stores handle before it moves state to WARM_LOADED, so whoever reads WARM_LOADED
// with acquire order also sees the handle.
struct WarmSlot {
    std::atomic<i32> state{WARM_IDLE};
    std::atomic<DynLib*> handle{nullptr};
};

// The atomic fields are shared with a running warm thread. start_ms can be plain because it is
// written before the thread that reads it is created.
struct WarmState {
    WarmSlot slots[NATIVE_CACHE_INDEX_CAP];
    bool disabled = false;
    u64 start_ms = 0;
    u64 delay_ms = WARM_DELAY_MS;
    std::atomic<bool> cancelled_all{false};
    std::atomic<i32> running{0};
    std::atomic<void (*)(i32)> probe{nullptr};
};
WarmState s_warm;

WarmSlot* slot(i32 entry) { return entry >= 0 && entry < NATIVE_CACHE_INDEX_CAP ? &s_warm.slots[entry] : nullptr; }

// The strong form never fails spuriously, so callers may take false as proof that the slot was in
// another state.
bool cas(WarmSlot& s, i32 from, i32 to) { return s.state.compare_exchange_strong(from, to, std::memory_order_acq_rel); }

// Below normal: the warm thread must not compete with the emulation thread.
void lower_own_priority(void) {
    // On Linux the nice value belongs to a thread, so the kernel thread id lowers this thread
    // alone. The process id would name the main thread instead.
    const pid_t tid = (pid_t)syscall(SYS_gettid);
    setpriority(PRIO_PROCESS, (id_t)tid, 5);
}

}  // namespace

void native_preload_resident_shards(void) {
    const i32 count = native_cache_index_count();
    for (i32 i = 0; i < count; ++i) {
        const OverlayCacheEntry* e = native_cache_entry(i);
        // A manifest of 12 functions with 11 indexed is passed over, as is an empty one. Modules
        // already loaded are skipped, which makes repeated calls after a rescan harmless.
        if (!e->resident || e->manifest_functions < 1 || e->manifest_functions != e->indexed_functions ||
            e->suppressed || native_loaded_module_find(e->path))
            continue;
        native_load_dll(e->path, nullptr);
    }
}

void native_warm_start(bool disabled) {
    s_warm.disabled = disabled;
    // The start time is set before any return, so native_warm_start_time has a value even when no
    // thread is started.
    s_warm.start_ms = clock_host_milliseconds() + s_warm.delay_ms;
    i32 collected[NATIVE_CACHE_INDEX_CAP];
    i32 n = 0;
    for (i32 i = 0; i < native_cache_index_count(); ++i) {
        const OverlayCacheEntry* e = native_cache_entry(i);
        if (e->region == WARM_REGION && !e->suppressed && e->manifest_functions >= 1 &&
            e->manifest_functions <= WARM_MAX_FUNCTIONS)
            collected[n++] = i;
    }
    if (n == 0 || disabled || s_warm.cancelled_all.load() || native_candidate_count() >= NATIVE_CANDIDATE_CAP) return;
    // WarmList already holds one item, so n more leave room to spare. calloc also sets count to 0,
    // which the loop below relies on.
    WarmList* list = static_cast<WarmList*>(std::calloc(1, sizeof(WarmList) + sizeof(WarmItem) * (size_t)n));
    if (!list) return;
    for (i32 k = 0; k < n; ++k) {
        const OverlayCacheEntry* e = native_cache_entry(collected[k]);
        // Only an idle slot is claimed. Count grows after the claim, so the list names just the
        // slots this call queued and may be shorter than n.
        if (!e || e->suppressed || !cas(s_warm.slots[collected[k]], WARM_IDLE, WARM_QUEUED)) continue;
        WarmItem& item = list->items[list->count++];
        item.entry = collected[k];
        // The path is copied so that the thread works from its list and never reads the cache
        // index.
        std::snprintf(item.path, sizeof item.path, "%s", e->path);
    }
    if (list->count == 0) {
        std::free(list);
        return;
    }
    // Counted before the thread exists, so a caller waiting for 0 cannot slip through between
    // creation and the thread's first step. The thread owns the list from here on.
    s_warm.running.fetch_add(1);
    try {
        std::thread(native_preload_thread, list).detach();
    } catch (...) {
        // The thread could not be created, so the count, the slots and the list are taken back
        // here. A slot cancelled meanwhile keeps that state, since the swap expects WARM_QUEUED.
        s_warm.running.fetch_sub(1);
        for (i32 k = 0; k < list->count; ++k) cas(s_warm.slots[list->items[k].entry], WARM_QUEUED, WARM_IDLE);
        std::free(list);
    }
}

void native_preload_thread(WarmList* list) {
    lower_own_priority();
    const u64 now = clock_host_milliseconds();
    // This is one uninterrupted sleep. A cancellation during it takes effect afterwards, when each
    // slot's state is checked.
    if (now < s_warm.start_ms) clock_sleep_ms((u32)(s_warm.start_ms - now));
    for (i32 k = 0; k < list->count; ++k) {
        WarmSlot& s = s_warm.slots[list->items[k].entry];
        if (s.state.load(std::memory_order_acquire) != WARM_QUEUED) continue;
        DynLib* lib = dynlib_open(list->items[k].path, nullptr, 0);
        if (void (*probe)(i32) = s_warm.probe.load()) probe(list->items[k].entry);
        // The handle must be in place before the swap below, or another thread could see
        // WARM_LOADED and find no module.
        s.handle.store(lib, std::memory_order_release);
        if (cas(s, WARM_QUEUED, lib ? WARM_LOADED : WARM_FAILED)) continue;
        // Cancelled meanwhile: the other side wanted none of it.
        dynlib_close(s.handle.exchange(nullptr));
        // A slot cancelled during its load ends idle and can be queued again. One cancelled before
        // its load was skipped above and stays WARM_CANCELLED until a reset.
        s.state.store(WARM_IDLE, std::memory_order_release);
    }
    std::free(list);
    // Lowered last, so a count of 0 means that no warm thread will touch a slot or its list again.
    s_warm.running.fetch_sub(1);
}

i32 native_warm_slot_state(i32 entry) {
    const WarmSlot* s = slot(entry);
    return s ? s->state.load(std::memory_order_acquire) : WARM_IDLE;
}

void native_warm_cancel_queued(i32 entry) {
    if (WarmSlot* s = slot(entry)) cas(*s, WARM_QUEUED, WARM_CANCELLED);
}

void native_warm_release_loaded(i32 entry) {
    WarmSlot* s = slot(entry);
    if (!s || s->state.load(std::memory_order_acquire) != WARM_LOADED) return;
    DynLib* lib = s->handle.exchange(nullptr);
    if (cas(*s, WARM_LOADED, WARM_IDLE)) dynlib_close(lib);
}

// The order matters. If the thread finishes loading just before the first step, that step fails
// and the second finds WARM_LOADED. The other way round, a load ending between the two would stay
// mapped.
void native_warm_cancel(i32 entry) {
    native_warm_cancel_queued(entry);
    native_warm_release_loaded(entry);
}

void native_warm_cancel_all(void) {
    // The flag is raised before the sweep, so a later native_warm_start returns without queuing
    // slots the sweep has passed.
    s_warm.cancelled_all.store(true);
    for (i32 i = 0; i < NATIVE_CACHE_INDEX_CAP; ++i) native_warm_cancel(i);
}

bool native_warm_cancelled_wholesale(void) { return s_warm.cancelled_all.load(); }
bool native_warm_disabled(void) { return s_warm.disabled; }
u64 native_warm_start_time(void) { return s_warm.start_ms; }
i32 native_warm_threads_running(void) { return s_warm.running.load(); }

void native_warm_set_delay_ms(u64 delay_ms) { s_warm.delay_ms = delay_ms; }
void native_warm_set_after_load_probe(void (*probe)(i32 entry)) { s_warm.probe.store(probe); }

// Failed and cancelled slots become idle too and so can be queued again. The delay and the probe
// keep their values.
void native_warm_reset(void) {
    for (WarmSlot& s : s_warm.slots) {
        dynlib_close(s.handle.exchange(nullptr));
        s.state.store(WARM_IDLE);
    }
    s_warm.disabled = false;
    s_warm.start_ms = 0;
    s_warm.cancelled_all.store(false);
}
