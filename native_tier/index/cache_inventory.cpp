// The inventory pass and its lookup structures.
#include "native_tier/index/cache_inventory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/index/cache_index.h"

namespace {

// Turns the manifests of the indexed cache modules into one flat record table, threaded by
// index-linked lists per hashed entry address, per module and per 4 KiB page. A pass lets the
// folder scan settle the cache index first, refreshes the resident flags, then empties the tables
// and copies in manifest functions in index order. Bucket and module lists run newest first, page
// lists in the order of adding. When the record table or the node pool fills, the pass stops,
// keeps what it has and sets the overflow flag.
constexpr u32 WINDOW = 0x800000u;
constexpr u32 PAGES = WINDOW >> 12;

struct InventoryState {
    OverlayInventoryRecord records[NATIVE_INVENTORY_CAP];
    i32 count;
    bool overflow;
    i32 bucket_head[NATIVE_INVENTORY_BUCKETS];
    i32 module_head[NATIVE_CACHE_INDEX_CAP];
    i32 page_head[PAGES], page_tail[PAGES];
    InventoryPageNode nodes[NATIVE_INVENTORY_PAGE_NODES];
    i32 nodes_used;
};
InventoryState s_inv;

// The bucket count is a power of two, so the mask keeps the low 16 bits of the wrapped product.
// Addresses 0x10000 apart therefore share a bucket: 0 and 0x10000 both give 0.
u32 bucket_of(u32 physical) { return (physical * 31153u) & (NATIVE_INVENTORY_BUCKETS - 1); }

void clear_lists(void) {
    s_inv.count = 0;
    s_inv.overflow = false;
    s_inv.nodes_used = 0;
    // Bytes of 0xFF make every i32 equal to -1, the end mark of the lists. Records and nodes need
    // no clearing, because count and nodes_used decide which of them exist.
    std::memset(s_inv.bucket_head, 0xFF, sizeof s_inv.bucket_head);
    std::memset(s_inv.module_head, 0xFF, sizeof s_inv.module_head);
    std::memset(s_inv.page_head, 0xFF, sizeof s_inv.page_head);
    std::memset(s_inv.page_tail, 0xFF, sizeof s_inv.page_tail);
}

// False when the node pool is full.
bool add_to_page(u32 page, i32 record) {
    const i32 tail = s_inv.page_tail[page];
    // Records are added one after another, so a record already on this page can only be its tail.
    // Two ranges of record 5 in one page thus use a single node.
    if (tail >= 0 && s_inv.nodes[tail].record == record) return true;   // once per page
    if (s_inv.nodes_used >= NATIVE_INVENTORY_PAGE_NODES) return false;
    const i32 node = s_inv.nodes_used++;
    s_inv.nodes[node] = {record, -1};
    if (tail >= 0) s_inv.nodes[tail].next = node;
    else s_inv.page_head[page] = node;
    s_inv.page_tail[page] = node;
    return true;
}

// Adds one function of entry e; false when a table ran out (the pass stops
// reading manifests).
bool add_function(i32 e, const OverlayManifestFunction& f) {
    const u32 physical = f.entry & NATIVE_PHYS_MASK;
    // Marking comes before the capacity test, so even the function that finds the record table
    // full gets its bitmap bit. Only word-aligned entries below 8 MiB are marked.
    if (physical < WINDOW && (physical & 3) == 0) native_entry_bitmap_mark(physical);
    if (s_inv.count >= NATIVE_INVENTORY_CAP) return false;
    const i32 index = s_inv.count++;
    OverlayInventoryRecord& r = s_inv.records[index];
    r.entry = e;
    r.function = f;
    r.page_sum = 0;
    r.live = INVENTORY_LIVE_UNCHECKED;
    // The new record goes in front of its module's list and points at the former head, so no tail
    // is needed; the bucket list below works the same way.
    r.next_of_module = s_inv.module_head[e];
    s_inv.module_head[e] = index;
    native_cache_entry(e)->indexed_functions++;
    const u32 bucket = bucket_of(physical);
    r.next_in_bucket = s_inv.bucket_head[bucket];
    s_inv.bucket_head[bucket] = index;

    const u32 ram_size = mem_get_ram_size();
    // The count comes from the manifest and is clamped to the size of the range arrays before it
    // is used as a loop bound.
    const i32 n = f.range_count < 0 ? 0 : f.range_count > NATIVE_MAX_RANGES ? NATIVE_MAX_RANGES : f.range_count;
    for (i32 i = 0; i < n; ++i) {
        const u32 start = f.range_start[i] & NATIVE_PHYS_MASK, length = f.range_length[i];
        if (start >= WINDOW) continue;
        // Only a non-empty range that ends within RAM is watched; the length is compared with the
        // room left after the start, so the test needs no sum that could wrap.
        if (length != 0 && length <= ram_size - (start & ram_mask)) mem_watch_native_code_pages(start & ram_mask, length);
        // An empty range counts as one byte, and the 64-bit sum cannot wrap. A start of 0x1FFC
        // with length 8 ends at 0x2003 and is filed under pages 1 and 2.
        const u64 end = (u64)start + (length ? length : 1) - 1;
        // A range that runs past 8 MiB is cut at the last page, 2047.
        const u32 last = end >> 12 < PAGES ? (u32)(end >> 12) : PAGES - 1;
        for (u32 page = start >> 12; page <= last; ++page)
            if (!add_to_page(page, index)) return false;
    }
    return true;
}

bool listing_wanted(void) {
    const char* v = std::getenv("PSX_OVERLAY_CACHE_INVENTORY");
    // Unset, empty or starting with "0" means no listing; "1" or "yes" asks for one.
    return v && v[0] != '\0' && v[0] != '0';
}

void print_listing(void) {
    const i32 n = native_cache_index_count();
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", n, NATIVE_CACHE_ARCH);
    for (i32 i = 0; i < n; ++i) {
        const OverlayCacheEntry* e = native_cache_entry(i);
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, native_module_file_name(e->path),
                     e->region, e->indexed_functions, e->resident ? ", BIOS-resident" : "");
    }
    std::fflush(stderr);
}

}  // namespace

void native_inventory_reset(void) { clear_lists(); }

void native_scan_cache_inventory(void) {
    for (const NativeCompilerFolder& f : NATIVE_COMPILER_FOLDERS) native_scan_cache_dirs(f.name, f.rank);
    // The count is read after the scan because the preflight can drop entries, and the records
    // built below store entry indices.
    const i32 n = native_cache_index_count();
    for (i32 i = 0; i < n; ++i) {
        OverlayCacheEntry* e = native_cache_entry(i);
        e->resident = native_read_resident_shard(e->path) ? 1 : 0;
    }
    native_entry_bitmap_clear();
    clear_lists();
    for (i32 i = 0; i < n && !s_inv.overflow; ++i) {
        OverlayCacheEntry* e = native_cache_entry(i);
        e->manifest_functions = 0;
        e->indexed_functions = 0;
        char manifest[NATIVE_CACHE_SUBPATH_SIZE];
        native_manifest_path_of(manifest, sizeof manifest, e->path);
        i32 count = 0;
        u32 segment = 0;
        OverlayManifestFunction* functions = native_read_provenance(manifest, &count, nullptr, nullptr, nullptr, &segment);
        if (!functions) continue;
        // A manifest that names another segment than its folder adds nothing, and both counts of
        // the entry stay 0.
        if (segment == e->segment) {
            e->manifest_functions = count;
            for (i32 k = 0; k < count; ++k)
                if (!add_function(i, functions[k])) {
                    // The flag also ends the outer loop; breaking here instead of returning still
                    // frees the array and reaches the steps after the loop.
                    s_inv.overflow = true;
                    break;
                }
        }
        // The records hold copies of the functions, so the array can go after each entry.
        native_manifest_free(functions);
    }
    // Entries after an overflow are not indexed in this pass.
    native_entry_bitmap_mark_candidates();
    if (listing_wanted()) print_listing();
}

i32 native_inventory_count(void) { return s_inv.count; }
bool native_inventory_overflowed(void) { return s_inv.overflow; }

OverlayInventoryRecord* native_inventory_record(i32 index) {
    // The pointer goes into the static table, whose slots the next pass fills again, so it must
    // not be kept across a pass.
    return index >= 0 && index < s_inv.count ? &s_inv.records[index] : nullptr;
}

// Before the first pass the heads are not set up yet: no records, no heads.
i32 native_inventory_bucket_head(u32 physical_entry) {
    return s_inv.count > 0 ? s_inv.bucket_head[bucket_of(physical_entry)] : -1;
}

i32 native_inventory_module_head(i32 entry) {
    return s_inv.count > 0 && entry >= 0 && entry < NATIVE_CACHE_INDEX_CAP ? s_inv.module_head[entry] : -1;
}

i32 native_inventory_page_head(u32 page) { return s_inv.count > 0 && page < PAGES ? s_inv.page_head[page] : -1; }

const InventoryPageNode* native_inventory_page_node(i32 node) {
    return node >= 0 && node < s_inv.nodes_used ? &s_inv.nodes[node] : nullptr;
}
