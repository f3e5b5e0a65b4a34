// The inventory: every function of every usable range manifest in the
// cache index, reachable by entry address (buckets), by module (same-module
// lists) and by 4 KiB page below 8 MiB (page lists). Each pass rebuilds it
// from nothing after scanning the cache again; it also rebuilds the entry
// bitmap, so that native dispatch knows which addresses can have native
// code before any module is loaded. Fixed-size static tables.
#pragma once
#include "native_tier/cache/overlay_manifest.h"
#include "platform/types.h"

constexpr i32 NATIVE_INVENTORY_CAP = 65536;
constexpr i32 NATIVE_INVENTORY_BUCKETS = 65536;
constexpr i32 NATIVE_INVENTORY_PAGE_NODES = 524288;

enum : u8 { INVENTORY_LIVE_MATCH = 0, INVENTORY_LIVE_MISMATCH = 1, INVENTORY_LIVE_UNCHECKED = 0xFF };

struct OverlayInventoryRecord {
    i32 entry;                          // cache index entry
    OverlayManifestFunction function;   // copy of the manifest function
    u32 page_sum;                       // page-store sum at the last live check
    u8 live;                            // INVENTORY_LIVE_*
    i32 next_in_bucket;                 // -1 ends
    i32 next_of_module;                 // -1 ends
};

struct InventoryPageNode {
    i32 record;
    i32 next;   // -1 ends
};

// The whole pass: scan the gcc then the tcc tree (index and preflight),
// refresh resident flags, rebuild the inventory and the entry bitmap, and
// print the listing when PSX_OVERLAY_CACHE_INVENTORY asks for it.
void native_scan_cache_inventory(void);

// Empties the inventory (tests; the tier boot).
void native_inventory_reset(void);
i32 native_inventory_count(void);
bool native_inventory_overflowed(void);
OverlayInventoryRecord* native_inventory_record(i32 index);   // null outside
// The first record of the bucket of a physical entry (records of other
// entries share it: compare the entry), of a module, of a page; -1 none.
i32 native_inventory_bucket_head(u32 physical_entry);
i32 native_inventory_module_head(i32 entry);
i32 native_inventory_page_head(u32 page);
const InventoryPageNode* native_inventory_page_node(i32 node);
