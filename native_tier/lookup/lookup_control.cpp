// The load freeze, the rescan, the checked-region list, the native-block
// list and the lookup's entries in the machine's port.
#include <cstring>

#include "core/dispatch/native_port.h"
#include "core/exc/savestate_port.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/lookup/lookup_internal.h"
#include "native_tier/warm/warm_loader.h"

// Keeps the control side of the shared g_lookup state: the freeze flag, the checked-region list
// and the list of addresses barred from native code. While the freeze is on, both the rescan here
// and the on-demand loader return early. The region list is emptied by zeroing its count, on a
// rescan and on each bump made through this code. Blocked addresses are masked when stored and
// again when queried, so the comparison is between physical addresses.
void lookup_clear_checked_regions(void) { g_lookup.region_count = 0; }

// Also lifts the freeze and empties the block list, so both must be set again afterwards.
void native_lookup_reset(void) {
    std::memset(&g_lookup, 0, sizeof g_lookup);
    // The memset leaves candidate 0 in each slot, which reads as an index; -1 marks a slot that
    // holds none.
    for (CoveringSlot& s : g_lookup.slots) s.candidate = -1;
}

// Returns the state just set, not the previous one.
bool native_lookup_set_freeze(bool on) { return g_lookup.frozen = on; }
bool native_lookup_frozen(void) { return g_lookup.frozen; }

void native_lookup_bump_load_generation(void) {
    native_candidates_bump_load_generation();
    lookup_clear_checked_regions();
}

void native_rescan_cache(void) {
    if (!native_candidates_booted() || g_lookup.frozen || netplay_is_resimulating()) return;
    native_scan_cache_inventory();
    native_preload_resident_shards();
    lookup_clear_checked_regions();
    native_candidates_bump_load_generation();
}

// Replaces the whole list. Addresses past NATIVE_BLOCK_CAP are dropped, and a count of zero or
// less leaves the list empty.
void native_set_blocked_addresses(const u32* addresses, i32 count) {
    g_lookup.blocked_count = 0;
    for (i32 i = 0; i < count && g_lookup.blocked_count < NATIVE_BLOCK_CAP; ++i)
        g_lookup.blocked[g_lookup.blocked_count++] = addresses[i] & NATIVE_PHYS_MASK;
}

i32 native_block_add(u32 address) {
    const u32 physical = address & NATIVE_PHYS_MASK;
    // Tested before the capacity, so adding a known address to a full list still returns the
    // count, not -1.
    if (native_is_blocked(physical)) return g_lookup.blocked_count;
    if (g_lookup.blocked_count >= NATIVE_BLOCK_CAP) return -1;
    g_lookup.blocked[g_lookup.blocked_count++] = physical;
    return g_lookup.blocked_count;
}

i32 native_blocked_count(void) { return g_lookup.blocked_count; }
u32 native_blocked_address(i32 index) {
    return index >= 0 && index < g_lookup.blocked_count ? g_lookup.blocked[index] : 0;
}

bool native_is_blocked(u32 address) {
    const u32 physical = address & NATIVE_PHYS_MASK;
    for (i32 i = 0; i < g_lookup.blocked_count; ++i)
        if (g_lookup.blocked[i] == physical) return true;
    return false;
}

u32 native_lookup_regions_checked(void) { return (u32)g_lookup.region_count; }
size_t native_lookup_copy_checked_regions(u32* out, size_t capacity) {
    size_t n = 0;
    // Copies the smaller of the capacity and the count; a null out gives 0.
    for (; out && n < capacity && n < (size_t)g_lookup.region_count; ++n) out[n] = g_lookup.regions[n];
    return n;
}
bool native_lookup_last_file_found(void) { return g_lookup.last_file_found; }

namespace {
u32 registered_count(void) {
    NativeCandidateStats s;
    native_candidates_get_stats(&s);
    return s.registered > 0 ? (u32)s.registered : 0;
}
}  // namespace

void lookup_fill_port(NativeTierPort* port) {
    port->set_load_freeze = native_lookup_set_freeze;
    port->get_load_freeze = native_lookup_frozen;
    port->bump_load_generation = native_lookup_bump_load_generation;
    port->get_registered_count = registered_count;
}
