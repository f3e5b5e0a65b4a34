// Counters and observer hooks of the bus, for diagnostics, the native tier
// and the tests.
#pragma once
#include "platform/types.h"

struct MemCounters {
    u64 kseg2_reads;
    u64 kseg2_writes;
    u64 unmapped_io_reads;
    u64 unmapped_io_writes;
    u64 io_accesses;
    u64 raw_stores;        // compared by the idle-loop detector
};
const MemCounters* mem_get_counters(void);

// Called first in every guest write while installed (the native tier).
typedef void (*MemStoreObserver)(u32 address, u32 value);
void mem_set_store_observer(MemStoreObserver observer);

// Diagnostic observers the bus feeds while they are armed.
enum : u32 {
    MEM_OBS_SHARD = 1u << 0,       // data-shard capture
    MEM_OBS_RECORD = 1u << 1,      // memory-record of RAM word reads
    MEM_OBS_PARITY = 1u << 2,      // parity watch of RAM stores
    MEM_OBS_CARD_DATA = 1u << 3,   // memory-card data source
};
extern u32 mem_observers_armed;   // read by the load fast paths too
void mem_set_observer_armed(u32 which, bool on);

// Host-write depth: above 0 while a host write runs.
u32 mem_host_write_depth(void);
