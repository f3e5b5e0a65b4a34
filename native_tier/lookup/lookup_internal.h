// The lookup room's state, shared by its files.
#pragma once
#include "native_tier/lookup/covering_lookup.h"

constexpr u32 COVERING_SLOTS = 16384;
constexpr i32 CHECKED_REGION_CAP = 256;

struct CoveringSlot {
    u32 key;   // segment OR physical pc
    u32 generation;
    i32 candidate;
};

struct LookupState {
    CoveringSlot slots[COVERING_SLOTS];
    u32 regions[CHECKED_REGION_CAP];
    i32 region_count;
    bool last_file_found;
    bool frozen;
    u32 blocked[NATIVE_BLOCK_CAP];
    i32 blocked_count;
};
extern LookupState g_lookup;

void lookup_clear_checked_regions(void);
