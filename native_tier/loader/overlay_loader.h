// The overlay module loader: turns one module of the cache into registered
// native candidates, whole or not at all. Its range manifest must parse and
// agree with its folder's segment, fit into the candidate table, and match
// the module's exports one for one (ABI tag, pair id exactly when the
// manifest has one, init, cycle flush, one "func_%08X" per function); only
// then is the module initialised with the service table and its functions
// registered. A pair of module and manifest that was already registered
// from another file is recognised and not registered twice. Loaded modules
// stay loaded for the whole run. Runs on its caller's thread, no locks.
#pragma once
#include "core/abi/native_abi.h"
#include "native_tier/cache/overlay_manifest.h"
#include "platform/types.h"

struct DynLib;

constexpr i32 NATIVE_LOADED_MODULE_CAP = 4096;
constexpr i32 NATIVE_OWNER_CAP = 4096;
constexpr i32 NATIVE_PAIR_CAP = 4096;

// Loads one module: the number of candidates registered (> 0), 0 when the
// module was not used, -1 when it duplicates a registered pair. A handle
// passed in is used instead of loading the path and belongs to the loader
// from then on (released on every path that does not keep the module).
i32 native_load_dll(const char* path, DynLib* handle);

// True when the index entry's module must be refused for lack of candidate
// slots; it is then marked suppressed for the rest of the run.
bool native_reserve_candidates(i32 entry, i32 needed);

// Registers one manifest function of a loaded module (physical entry, the
// module's export, owner index, rank): 1, or 0 when the table is full or
// the function fails the validity rule.
i32 native_register_candidate(u32 physical_entry, NativeFunctionFn function, const OverlayManifestFunction* f,
                              i32 owner, u8 rank);

// The pair registry: fully registered pairs of module and manifest.
struct OverlayPairRecord {
    u64 pair_id;
    OverlayManifestFunction* functions;   // a private copy
    i32 count;
    i32 kind;
    i32 provenance;
};
i32 native_find_pair(i32 rank, i32 provenance, u64 pair_id, const OverlayManifestFunction* functions, i32 count);
void native_add_pair(i32 rank, i32 provenance, u64 pair_id, const OverlayManifestFunction* functions, i32 count);

// The loaded-module list: paths of every load that registered candidates or
// reused a pair, append-only.
i32 native_loaded_module_count(void);
const char* native_loaded_module_path(i32 index);
bool native_loaded_module_find(const char* path);   // ignoring case, "/" and "\" equal
// The owner table: a loaded module's cycle flush by owner index (null when
// the slot is free).
NativeOverlayFlushCyclesFn native_owner_flush_cycles(i32 owner);

struct NativeLoaderStats {
    u64 loads;                  // modules that registered candidates (= owner slots in use)
    u64 unregistered_exports;   // "func_" exports no manifest function claims
    u64 last_load_us, max_load_us, total_load_us;
    i32 pairs;
};
void native_loader_get_stats(NativeLoaderStats* out);

// Forgets every table of the loader (the modules stay mapped: their
// candidates may still be called). Tests and the tier boot.
void native_loader_reset(void);
