// What native dispatch asks of the loader side. The covering lookup: which
// registered candidate's code ranges cover a guest PC (cached per segment
// and PC until the next registration). The on-demand loader: when no
// candidate runs for a PC, whether the module cache holds a module built
// from the code that stands in RAM there now, and if so loading it at once
// (the right region and the better compiler first). The load freeze, the
// rescan of the cache and the native-block list live here too. Emulation
// thread only; nothing here loads or rescans while loading is frozen or a
// rollback re-simulation runs.
#pragma once
#include <cstddef>

#include "native_tier/index/cache_inventory.h"
#include "platform/types.h"

// The candidate whose ranges cover pc (physical, below 8 MiB) in segment
// (0, 0x80000000 or 0xA0000000): the highest kind, then the most recently
// registered; -1 when none is valid there.
i32 native_find_covering_candidate(u32 segment, u32 pc);
// The containment rule: not blacklisted, the same segment, pc inside one of
// its ranges, its lowest range starting at its entry, and the validity
// check passing (with all its effects).
bool native_candidate_covers(i32 candidate, u32 segment, u32 pc);

// Loads the best cache module that provides pc's code as RAM holds it now:
// 1 when a module was loaded and registered candidates, else 0.
i32 native_load_for_pc(u32 segment, u32 pc);
// Whether an inventory record's function still matches guest RAM (its
// live state and page-store sum follow the answer).
bool native_manifest_record_live(OverlayInventoryRecord* record);
// The page-aligned start of the run of modified-code pages that ends at
// pc's page, walking no lower than page 0 below 0x10000, than page 16 below
// the overlay region floor's page, and than the floor's page above it.
u32 native_enclosing_region(u32 pc);

// Takes in what the toolchain added to the cache: the inventory pass, then
// a fresh checked-region list and load generation. Nothing while the tier
// is not booted, loading is frozen or a re-simulation runs.
void native_rescan_cache(void);
// The load generation advanced and the checked-region list emptied (the
// rollback self-check, around a re-simulation).
void native_lookup_bump_load_generation(void);
// The load freeze (answers the new value) and its query.
bool native_lookup_set_freeze(bool on);
bool native_lookup_frozen(void);

// The native-block list: up to 64 guest addresses that never run natively
// (set at boot; compared on physical addresses).
constexpr i32 NATIVE_BLOCK_CAP = 64;
void native_set_blocked_addresses(const u32* addresses, i32 count);
// Adds address AND 0x1FFFFFFF unless it is there: the list size after the
// call, or -1 when the list is full and the address is not on it.
i32 native_block_add(u32 address);
i32 native_blocked_count(void);
u32 native_blocked_address(i32 index);   // 0 outside the list
bool native_is_blocked(u32 address);

// Status: distinct enclosing regions asked about since the last reset (at
// most 256), and whether the on-demand loader ever started loading a file.
u32 native_lookup_regions_checked(void);
// Copies up to capacity checked regions (in the order they were noted);
// the number copied.
size_t native_lookup_copy_checked_regions(u32* out, size_t capacity);
bool native_lookup_last_file_found(void);

// Empties the lookup cache, the checked regions, the freeze and the block
// list (tests; the tier boot).
void native_lookup_reset(void);

struct NativeTierPort;
// The load freeze, the load generation and the registered count in the
// machine's native-tier port.
void lookup_fill_port(NativeTierPort* port);
