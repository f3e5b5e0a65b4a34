// The on-demand loader: for a PC without a native function, the best cache
// module built from the code RAM holds there now, loaded at once.
#include <cstring>

#include "core/bus/code_validity.h"
#include "core/exc/savestate_port.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/index/cache_index.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/lookup_internal.h"
#include "native_tier/warm/warm_loader.h"

namespace {

// Turns a missing native function into a loaded cache module. native_load_for_pc finds the region
// enclosing the PC, notes it and repeats attempt_load until a module loads, nothing is left to
// load or the attempts run out. An attempt walks the inventory records for the PC, keeps those
// whose code matches RAM now and picks one by module_better's order. The match comes from
// native_manifest_record_live, which stores its verdict in the record beside a page sum, so
// unchanged code is not hashed again.
constexpr u32 WINDOW = 0x800000u;

// One bit per page in 32-bit words: page 291 is bit 3 of word 9.
bool page_dirty(u32 page) { return (mem_get_dirty_code_word(page >> 5) >> (page & 31)) & 1; }

// Keeps each region once. When the list is full a new region goes unrecorded, but loading carries
// on, since the list does not steer it.
void note_region(u32 region) {
    for (i32 i = 0; i < g_lookup.region_count; ++i)
        if (g_lookup.regions[i] == region) return;
    if (g_lookup.region_count < CHECKED_REGION_CAP) g_lookup.regions[g_lookup.region_count++] = region;
}

// The module preference: higher kind, then later file time, then the path
// that compares greater byte by byte. Record indices, -1 for none.
bool module_better(const OverlayCacheEntry* a, const OverlayCacheEntry* b) {
    if (a->kind != b->kind) return a->kind > b->kind;
    if (a->write_time != b->write_time) return a->write_time > b->write_time;
    return std::strcmp(a->path, b->path) > 0;
}
const OverlayCacheEntry* entry_of_record(i32 record) {
    const OverlayInventoryRecord* r = native_inventory_record(record);
    return r ? native_cache_entry(r->entry) : nullptr;
}
void compete(i32* best, i32 record) {
    // module_better is strict, so on a full tie, such as two records of the same module, the
    // earlier one stays.
    if (*best < 0 || module_better(entry_of_record(record), entry_of_record(*best))) *best = record;
}

// Neither failed, suppressed nor loaded.
bool entry_usable(i32 index) {
    const OverlayCacheEntry* e = native_cache_entry(index);
    return e && !e->failed && !e->suppressed && !native_cache_entry_loaded(index);
}

// Every function of the module is in the inventory and matches RAM.
bool module_complete(i32 index) {
    const OverlayCacheEntry* e = native_cache_entry(index);
    // A manifest without functions is refused here; otherwise the empty walk below would count the
    // module as complete.
    if (!e || e->manifest_functions <= 0 || e->indexed_functions != e->manifest_functions) return false;
    for (i32 r = native_inventory_module_head(index); r >= 0;) {
        OverlayInventoryRecord* rec = native_inventory_record(r);
        if (!native_manifest_record_live(rec)) return false;
        r = rec->next_of_module;
    }
    return true;
}

bool record_covers(const OverlayInventoryRecord& rec, u32 pc) {
    const OverlayManifestFunction& f = rec.function;
    for (i32 i = 0; i < f.range_count && i < NATIVE_MAX_RANGES; ++i) {
        const u32 start = f.range_start[i] & NATIVE_PHYS_MASK;
        // The end is exclusive: start 0x1000 with length 0x10 covers 0x1000 to 0x100F. The 64-bit
        // sum keeps a range near the top of the address space from wrapping.
        if (pc >= start && (u64)pc < (u64)start + f.range_length[i]) return true;
    }
    return false;
}

// One attempt: 1 loaded, 0 nothing to load, -1 tried and failed (the next
// attempt may find another module).
i32 attempt_load(u32 segment, u32 pc, u32 region) {
    // Two contests run side by side. g takes live records whose module is filed under this region;
    // b takes live records whose whole module matches RAM, in this first walk whatever its region.
    i32 g = -1, b = -1;
    for (i32 r = native_inventory_bucket_head(pc); r >= 0;) {
        OverlayInventoryRecord* rec = native_inventory_record(r);
        const i32 next = rec->next_in_bucket;
        // The live check stands last because it may have to hash RAM; the cheaper tests rule
        // records out first.
        if ((rec->function.entry & NATIVE_PHYS_MASK) == pc && entry_usable(rec->entry) &&
            (rec->function.entry & NATIVE_SEG_MASK) == segment && native_manifest_record_live(rec)) {
            if (native_cache_entry(rec->entry)->region == region) compete(&g, r);
            if (module_complete(rec->entry)) compete(&b, r);
        }
        r = next;
    }
    // Without a module of this region that has a function starting at pc, look for one whose
    // ranges contain pc, through the 4 KiB page index. Records starting at pc are skipped, as the
    // first walk has judged them.
    if (g < 0 && pc < WINDOW) {
        for (i32 node = native_inventory_page_head(pc >> 12); node >= 0;) {
            const InventoryPageNode* n = native_inventory_page_node(node);
            OverlayInventoryRecord* rec = native_inventory_record(n->record);
            node = n->next;
            if (!rec || (rec->function.entry & NATIVE_PHYS_MASK) == pc || !entry_usable(rec->entry)) continue;
            if (native_cache_entry(rec->entry)->region != region) continue;
            if ((rec->function.entry & NATIVE_SEG_MASK) != segment || !record_covers(*rec, pc)) continue;
            if (!native_manifest_record_live(rec)) continue;
            compete(&g, n->record);
            if (module_complete(rec->entry)) compete(&b, n->record);
        }
    }
    if (g < 0 && b < 0) return 0;
    i32 chosen = g >= 0 ? g : b;
    // The complete module wins unless its kind is lower: kinds 2 for g and 2 for b choose b, while
    // 2 and 1 choose g.
    if (g >= 0 && b >= 0) chosen = entry_of_record(b)->kind < entry_of_record(g)->kind ? g : b;

    const i32 index = native_inventory_record(chosen)->entry;
    OverlayCacheEntry* e = native_cache_entry(index);
    if (!entry_usable(index) || e->manifest_functions <= 0) return -1;
    native_warm_cancel_queued(index);
    // Set before the load, so it stays true even when the chosen file then fails to load.
    g_lookup.last_file_found = true;
    const i32 loaded = native_load_dll(e->path, nullptr);
    // The mark makes entry_usable refuse this module, so the next attempt moves on to another.
    if (loaded <= 0) e->failed = 1;
    // The loader holds its own reference now.
    native_warm_release_loaded(index);
    return loaded > 0 ? 1 : -1;
}

}  // namespace

// Walks down from the PC's page while the page below is dirty and returns the start of that run.
// With the floor at 0x80000, pc 0x25010, pages 0x24 and 0x23 dirty and 0x22 not, the result is
// 0x23000. The PC's own page is not tested.
u32 native_enclosing_region(u32 pc) {
    const u32 floor_page = mem_get_overlay_region_floor() >> 12;
    u32 page = pc >> 12;
    // A PC at or above the overlay floor stops at the floor's page. One below it, from 0x10000 up,
    // stops at page 16, which is address 0x10000; a lower one may reach page 0.
    const u32 bound = pc < 0x10000 ? 0 : page < floor_page ? 16 : floor_page;
    while (page > bound && page_dirty(page - 1)) --page;
    return page << 12;
}

i32 native_load_for_pc(u32 segment, u32 pc) {
    if (g_lookup.frozen || netplay_is_resimulating()) return 0;
    const u32 region = native_enclosing_region(pc);
    note_region(region);
    // The first attempt runs even with an empty index. After that the number of cache entries
    // bounds the retries that follow failed loads.
    for (i32 attempt = 0; attempt == 0 || attempt < native_cache_index_count(); ++attempt) {
        const i32 r = attempt_load(segment, pc, region);
        if (r > 0) return 1;
        if (r == 0) return 0;
    }
    return 0;
}

bool native_manifest_record_live(OverlayInventoryRecord* rec) {
    const OverlayManifestFunction& f = rec->function;
    if (!native_manifest_function_valid(&f)) {
        rec->live = INVENTORY_LIVE_MISMATCH;
        return false;
    }
    u32 starts[NATIVE_MAX_RANGES];
    for (i32 i = 0; i < f.range_count; ++i) starts[i] = f.range_start[i] & NATIVE_PHYS_MASK;
    const u32 sum = (u32)native_ranges_page_sum(starts, f.range_length, f.range_count);
    // A stored verdict holds only while the page sum is the one it was reached under. A record
    // with neither verdict goes on to the CRC.
    if (sum == rec->page_sum && rec->live == INVENTORY_LIVE_MISMATCH) return false;
    if (sum == rec->page_sum && rec->live == INVENTORY_LIVE_MATCH) return true;
    u32 crc = 0;
    const bool readable = native_ranges_crc(starts, f.range_length, f.range_count, &crc);
    // Stored before the outcome is known, so a mismatch is remembered for this sum just as a match
    // is.
    rec->page_sum = sum;
    native_note_last_range_crc(readable ? crc : 0);
    // An equal CRC is not enough: the ranges must also pass the code shape check before the record
    // counts as live.
    if (!readable || crc != f.crc || !native_ranges_code_shape_ok(starts, f.range_length, f.range_count)) {
        rec->live = INVENTORY_LIVE_MISMATCH;
        return false;
    }
    rec->live = INVENTORY_LIVE_MATCH;
    return true;
}
