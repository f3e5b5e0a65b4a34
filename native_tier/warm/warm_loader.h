// Two roads that bring cached modules in without waiting for a miss. The
// resident preload registers the modules marked BIOS-resident whose
// manifests were indexed completely. The warm loader maps a few small
// modules of the first overlay region into the process on a background
// thread, 5 s after boot, so that a later on-demand load finds the image
// mapped; it registers nothing. Each cache index entry has a warm slot
// whose state word changes only by atomic compare-and-swap or exchange:
// whichever side changes a queued slot first wins, and the warm thread
// releases what it loaded when it loses.
#pragma once
#include "native_tier/index/cache_index.h"
#include "platform/types.h"

struct DynLib;

enum : i32 { WARM_IDLE = 0, WARM_QUEUED = 1, WARM_LOADED = 2, WARM_CANCELLED = 3, WARM_FAILED = -1 };
constexpr u32 WARM_REGION = 0x00010000u;
constexpr i32 WARM_MAX_FUNCTIONS = 8;
constexpr u64 WARM_DELAY_MS = 5000;

// Loads every resident module not yet loaded (the boot, after each rescan).
void native_preload_resident_shards(void);

// The boot's warm start: with warm loading on, queues the entries of region
// 0x00010000 with 1 to 8 manifest functions and starts the warm thread
// below normal priority.
void native_warm_start(bool disabled);
// A warm list: count items of an index entry and its path, on the heap.
struct WarmItem {
    i32 entry;
    char path[NATIVE_CACHE_PATH_SIZE];
};
struct WarmList {
    i32 count;
    WarmItem items[1];   // count of them
};
// The warm thread's body: waits for the start time, loads each still
// queued entry's library, frees the list.
void native_preload_thread(WarmList* list);

// The slot's state (WARM_*; idle outside the index).
i32 native_warm_slot_state(i32 entry);
// Queued -> cancelled, so that the warm thread will not load it.
void native_warm_cancel_queued(i32 entry);
// A loaded slot gives up its module: the handle taken, the slot idle, the
// module released.
void native_warm_release_loaded(i32 entry);
// Both of the above (the loader's shortfall handling).
void native_warm_cancel(i32 entry);
// Every slot cancelled, and warm loads cancelled for the rest of the run.
void native_warm_cancel_all(void);
bool native_warm_cancelled_wholesale(void);
bool native_warm_disabled(void);
u64 native_warm_start_time(void);   // milliseconds of the host clock
// Warm threads started and not yet finished (tests wait for 0).
i32 native_warm_threads_running(void);

// Tests: the delay of the warm start after boot (WARM_DELAY_MS until
// changed; a reset keeps it).
void native_warm_set_delay_ms(u64 delay_ms);
// Tests: a function the warm thread calls right after loading an entry's
// library, before it publishes the slot's new state (null: none).
void native_warm_set_after_load_probe(void (*probe)(i32 entry));
// Every slot idle (held modules released), settings back to their
// defaults. The boot and tests; no warm thread may be running.
void native_warm_reset(void);
