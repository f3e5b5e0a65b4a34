// The loaded-module list, the owner table, the pair registry and the
// counters.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "native_tier/index/cache_index.h"
#include "native_tier/loader/loader_internal.h"
#include "platform/zero_memory.h"

// Keeps the loader's state in one static block and gives bounds-checked access to it. Loaded paths
// are appended and searched one by one, while owner slots are written during a load and only read
// or zeroed here. Each pair record owns a heap copy of its function array, and stats.pairs doubles
// as the length of that registry.
LoaderState g_loader;

void native_loader_reset(void) {
    // The copies must be freed first: zeroing wipes both their pointers and the count that bounds
    // this loop.
    for (i32 i = 0; i < g_loader.stats.pairs; ++i) std::free(g_loader.pairs[i].functions);
    platform_zero_memory(&g_loader, sizeof g_loader);
}

void loader_note_loaded(const char* path) {
    // With the list full the path is dropped silently, so callers test the same limit before they
    // load.
    if (g_loader.loaded_count >= NATIVE_LOADED_MODULE_CAP) return;
    std::snprintf(g_loader.loaded[g_loader.loaded_count++], NATIVE_CACHE_PATH_SIZE, "%s", path);
}

void loader_note_load_time(u64 elapsed_ns) {
    // Whole microseconds only: 1999 ns counts as 1, and the total adds up these rounded values.
    const u64 us = elapsed_ns / 1000;
    g_loader.stats.last_load_us = us;
    g_loader.stats.total_load_us += us;
    if (us > g_loader.stats.max_load_us) g_loader.stats.max_load_us = us;
}

i32 native_loaded_module_count(void) { return g_loader.loaded_count; }

const char* native_loaded_module_path(i32 index) {
    return index >= 0 && index < g_loader.loaded_count ? g_loader.loaded[index] : nullptr;
}

bool native_loaded_module_find(const char* path) {
    for (i32 i = 0; i < g_loader.loaded_count; ++i)
        if (native_cache_paths_equal(g_loader.loaded[i], path)) return true;
    return false;
}

NativeOverlayFlushCyclesFn native_owner_flush_cycles(i32 owner) {
    return owner >= 0 && owner < NATIVE_OWNER_CAP ? g_loader.owners[owner] : nullptr;
}

void native_loader_get_stats(NativeLoaderStats* out) {
    if (out) *out = g_loader.stats;
}

namespace {
bool same_functions(const OverlayManifestFunction* a, const OverlayManifestFunction* b, i32 count) {
    for (i32 i = 0; i < count; ++i) {
        const OverlayManifestFunction &x = a[i], &y = b[i];
        if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid || x.range_count != y.range_count) return false;
        // Both range counts are equal by now, so one clamped bound serves both arrays. Starts are
        // compared by physical address, while the entry above must match in full.
        const i32 n = x.range_count < 0 ? 0 : x.range_count > NATIVE_MAX_RANGES ? NATIVE_MAX_RANGES : x.range_count;
        for (i32 r = 0; r < n; ++r)
            if (x.range_length[r] != y.range_length[r] ||
                (x.range_start[r] & NATIVE_PHYS_MASK) != (y.range_start[r] & NATIVE_PHYS_MASK))
                return false;
    }
    return true;
}
}  // namespace

i32 native_find_pair(i32 rank, i32 provenance, u64 pair_id, const OverlayManifestFunction* functions, i32 count) {
    // A provenance of -1 never matches, and native_add_pair does not store it either.
    if (provenance == -1) return -1;
    for (i32 i = 0; i < g_loader.stats.pairs; ++i) {
        const OverlayPairRecord& p = g_loader.pairs[i];
        // The counts are compared before the arrays, so same_functions cannot read past the
        // shorter one.
        if (p.kind == rank && p.provenance == provenance && p.pair_id == pair_id && p.functions && p.count == count &&
            same_functions(p.functions, functions, count))
            return i;
    }
    return -1;
}

void native_add_pair(i32 rank, i32 provenance, u64 pair_id, const OverlayManifestFunction* functions, i32 count) {
    if (provenance == -1 || count <= 0 || g_loader.stats.pairs >= NATIVE_PAIR_CAP) return;
    if (native_find_pair(rank, provenance, pair_id, functions, count) >= 0) return;
    auto* copy = static_cast<OverlayManifestFunction*>(std::malloc(sizeof(OverlayManifestFunction) * (size_t)count));
    // Without memory the pair just stays unknown, and a later duplicate of it will not be
    // recognised.
    if (!copy) return;
    std::memcpy(copy, functions, sizeof(OverlayManifestFunction) * (size_t)count);
    g_loader.pairs[g_loader.stats.pairs++] = {pair_id, copy, count, rank, provenance};
}
