// Loading one overlay module: checks in a fixed order, then initialisation
// and registration of every function its manifest lists.
#include <cstdio>
#include <cstring>

#include "native_tier/abi/native_services.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/index/cache_index.h"
#include "native_tier/loader/loader_internal.h"
#include "native_tier/warm/warm_loader.h"
#include "platform/dynlib.h"
#include "platform/host_clock.h"

namespace {

// What one load carries between its steps (plain data: nothing here needs
// a destructor).
struct LoadJob {
    // Owned by native_load_dll, which frees it on the refusal path and after the load; load_module
    // only borrows it.
    OverlayManifestFunction* functions;
    i32 count;
    u64 pair_id;
    bool has_pair;
    i32 provenance;
    // The number of registering loads so far, hence the next free owner slot.
    i32 owner;
    u8 rank;
    i32 registered;
    i32 functions_registered;
};

// The first manifest function with this full entry address, or null.
const OverlayManifestFunction* function_for_entry(const LoadJob& job, u32 entry) {
    for (i32 i = 0; i < job.count; ++i)
        if (job.functions[i].entry == entry) return &job.functions[i];
    return nullptr;
}

// "func_" plus eight characters that begin with a nonzero hexadecimal number.
bool function_export_entry(const char* name, u32* entry) {
    // The fixed name length leaves at most eight digits, so the value fits 32 bits.
    if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != NATIVE_EXPORT_FUNCTION_NAME_LENGTH) return false;
    u32 value = 0;
    for (const char* p = name + 5; *p; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Parsing stops at the first character that is no hexadecimal digit and keeps what it has:
        // "func_8001zzzz" gives 0x8001.
        if (digit < 0) break;
        value = value << 4 | (u32)digit;
    }
    *entry = value;
    return value != 0;
}

// Called for each export of the walk. It answers true on every path, so that one unusable name
// does not keep later functions from being registered.
bool register_export(void* user, const char* name, void* address) {
    LoadJob& job = *static_cast<LoadJob*>(user);
    u32 entry = 0;
    if (!function_export_entry(name, &entry)) return true;
    const OverlayManifestFunction* f = function_for_entry(job, entry);
    if (!f) {
        // An export without a manifest function is counted but does not make the load fail.
        g_loader.stats.unregistered_exports++;
        return true;
    }
    const i32 r = native_register_candidate(entry & NATIVE_PHYS_MASK, reinterpret_cast<NativeFunctionFn>(address), f,
                                            job.owner, job.rank);
    job.registered += r;
    job.functions_registered += r;
    return true;
}

// Steps 9 to 22 of a load on an open (or to be opened) module: the result.
i32 load_module(const char* path, DynLib* lib, LoadJob& job) {
    if (!lib) lib = dynlib_open(path, nullptr, 0);
    if (!lib) return 0;
    i32 result = 0;
    auto abi = reinterpret_cast<NativeOverlayAbiFn>(dynlib_symbol(lib, NATIVE_EXPORT_OVERLAY_ABI));
    auto pair = reinterpret_cast<NativeOverlayPairIdFn>(dynlib_symbol(lib, NATIVE_EXPORT_OVERLAY_PAIR_ID));
    auto init = reinterpret_cast<NativeOverlayInitFn>(dynlib_symbol(lib, NATIVE_EXPORT_OVERLAY_INIT));
    // Declared ahead of the first goto, because C++ forbids a jump past an initialised variable in
    // the same scope.
    NativeOverlayFlushCyclesFn flush = nullptr;
    // The tag is compared before any other export is called, as the rest of the interface has a
    // known shape only when it matches.
    if (!abi || abi() != NATIVE_OVERLAY_ABI_TAG) goto unload;
    // Neither file is touched on a mismatch: a publication may still be
    // writing the other half of the pair.
    if ((pair != nullptr) != job.has_pair || (pair && pair() != job.pair_id)) goto unload;
    if (!init) goto unload;
    // Each manifest function must have its export before init runs, so a module that lacks one is
    // refused with nothing registered.
    for (i32 i = 0; i < job.count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, NATIVE_EXPORT_FUNCTION_FORMAT, job.functions[i].entry);
        if (!dynlib_symbol(lib, name)) goto unload;
    }
    flush = reinterpret_cast<NativeOverlayFlushCyclesFn>(dynlib_symbol(lib, NATIVE_EXPORT_OVERLAY_FLUSH_CYCLES));
    if (!flush) goto unload;
    // native_load_dll could only presume a duplicate from the manifest; here the module's own pair
    // id has confirmed it. This stands before the capacity test, so a duplicate is still
    // recognised when the table is full.
    if (job.has_pair && native_find_pair(job.rank, job.provenance, job.pair_id, job.functions, job.count) >= 0) {
        result = -1;   // its candidates are in the table already
        goto unload;
    }
    if (job.owner >= NATIVE_OWNER_CAP) goto unload;
    if (NATIVE_CANDIDATE_CAP - native_candidate_count() < job.count) goto unload;   // never registered in part
    // A trial walk whose callback stops at once: a module whose exports cannot be listed is turned
    // away before init, since the real walk would register nothing.
    if (dynlib_walk_exports(lib, [](void*, const char*, void*) { return false; }, nullptr) <= 0) goto unload;

    // The module gets its services before any of its functions is registered and can be called.
    init(native_refresh_service_table());
    // The slot is filled before registration, so no candidate names an owner without a cycle
    // flush; it is emptied again if nothing registers.
    g_loader.owners[job.owner] = flush;
    dynlib_walk_exports(lib, register_export, &job);
    // Only a complete registration is remembered. After a partial one, a later copy of the pair
    // would be skipped as a duplicate although functions are missing.
    if (job.has_pair && job.functions_registered == job.count)
        native_add_pair(job.rank, job.provenance, job.pair_id, job.functions, job.count);
    if (job.registered > 0) return job.registered;   // the module stays loaded for the run
    g_loader.owners[job.owner] = nullptr;
// Shared exit for every module that is not kept: result is still 0, or -1 for a duplicate.
unload:
    dynlib_close(lib);
    return result;
}

}  // namespace

i32 native_register_candidate(u32 physical_entry, NativeFunctionFn function, const OverlayManifestFunction* f,
                              i32 owner, u8 rank) {
    if (native_candidate_count() >= NATIVE_CANDIDATE_CAP || !native_manifest_function_valid(f)) return 0;
    // The segment bits come from the manifest entry, the rest from the caller's address.
    const u32 entry = (f->entry & NATIVE_SEG_MASK) | (physical_entry & NATIVE_PHYS_MASK);
    return native_register_candidate(entry, function, f->range_start, f->range_length, f->range_count, f->crc, owner,
                                     rank) >= 0
               ? 1
               : 0;
}

bool native_reserve_candidates(i32 index, i32 needed) {
    OverlayCacheEntry* e = native_cache_entry(index);
    if (needed <= 0 || !e) return false;
    if (e->suppressed) return true;
    // With 10 slots free, a module that needs 12 goes on to be suppressed, while one that needs 10
    // still fits.
    if (NATIVE_CANDIDATE_CAP - native_candidate_count() >= needed) return false;
    // The module cannot fit: no warm load of it is wanted, and with the
    // table completely full none of any module.
    if (native_candidate_count() < NATIVE_CANDIDATE_CAP || native_warm_cancelled_wholesale())
        native_warm_cancel(index);
    else
        native_warm_cancel_all();
    e->suppressed = 1;
    return true;
}

i32 native_load_dll(const char* path, DynLib* handle) {
    // A full loaded list refuses the load up front, since the path could not be noted afterwards.
    // The handle is released here too, as it belongs to the loader from the call on.
    if (!path || g_loader.loaded_count >= NATIVE_LOADED_MODULE_CAP) {
        dynlib_close(handle);
        return 0;
    }
    LoadJob job{};
    const i32 entry = native_cache_index_find(path);
    job.rank = entry >= 0 ? native_cache_entry(entry)->kind : native_rank_of_module_path(path);
    const u64 start = clock_host_nanoseconds();

    char manifest[NATIVE_CACHE_SUBPATH_SIZE];
    native_manifest_path_of(manifest, sizeof manifest, path);
    u32 segment = 0;
    job.functions = native_read_provenance(manifest, &job.count, &job.pair_id, &job.has_pair, &job.provenance, &segment);
    // The manifest must parse and name the same segment as the module's folder.
    bool refuse = !job.functions || native_segment_of_module_path(path) != segment;
    const bool presumed_duplicate =
        !refuse && job.has_pair && native_find_pair(job.rank, job.provenance, job.pair_id, job.functions, job.count) >= 0;
    // A presumed duplicate skips the reservation: it takes no new slots, and a refusal here would
    // suppress its entry for the rest of the run.
    if (!refuse && entry >= 0 && !presumed_duplicate) {
        const OverlayCacheEntry* e = native_cache_entry(entry);
        if (native_candidate_count() < NATIVE_CANDIDATE_CAP) {
            refuse = native_reserve_candidates(entry, job.count);
        } else if (e->suppressed) {
            refuse = true;
        } else {
            // The table is full here, so any positive need suppresses the entry. The fallback of 1
            // matters because native_reserve_candidates answers false for a need of 0.
            const i32 needed = e->indexed_functions > 0 ? e->indexed_functions
                             : e->manifest_functions > 0 ? e->manifest_functions : 1;
            refuse = native_reserve_candidates(entry, needed);
        }
    }
    if (refuse) {
        native_manifest_free(job.functions);
        dynlib_close(handle);
        return 0;
    }
    job.owner = (i32)g_loader.stats.loads;
    const i32 result = load_module(path, handle, job);
    // Failed loads are timed as well, and the time includes reading the manifest.
    loader_note_load_time(clock_host_nanoseconds() - start);
    native_manifest_free(job.functions);
    if (result == 0) return 0;
    // Reached for duplicates too, although they registered nothing and their module was closed
    // again.
    native_candidates_bump_load_generation();
    loader_note_loaded(path);
    // A duplicate uses no owner slot: with loads at 3 it stays 3, and the next module still gets
    // owner 3.
    if (result > 0) g_loader.stats.loads++;
    return result;
}
