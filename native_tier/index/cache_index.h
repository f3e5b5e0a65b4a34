// The cache index: every overlay module file found in the module cache
// (gcc tree first, then tcc), with its region, segment, file time and rank,
// and the marks the loader leaves on it (failed, suppressed). At most 4096
// entries, filled in scan order and only shrunk by the ABI preflight, which
// loads each module of a folder without an ABI marker once and drops the
// ones that do not answer this runtime's overlay ABI tag. An entry's path,
// compared ignoring case with "/" and "\" equal, is its identity.
#pragma once
#include <cstddef>

#include "native_tier/cache/overlay_cache_layout.h"
#include "platform/types.h"

constexpr i32 NATIVE_CACHE_INDEX_CAP = 4096;

struct OverlayCacheEntry {
    u32 region;                 // first group of the file name
    u32 segment;                // from the containing folder's name
    u64 write_time;             // file time, nanoseconds
    i32 manifest_functions;     // functions of its manifest (0: unusable), set by the inventory
    i32 indexed_functions;      // inventory records made from it in the last pass
    u8 kind;                    // compiler rank: gcc 2, tcc 1
    u8 failed;                  // an on-demand load registered nothing; never cleared
    i32 resident;               // the resident marker is present and valid
    i32 suppressed;             // refused for lack of candidate slots; never cleared
    i32 loaded_memo_count;      // loaded-module count when loaded_memo was taken; -1 never
    i32 loaded_memo;            // the path was in the loaded-module list at that count
    char path[NATIVE_CACHE_PATH_SIZE];
};

// The names of the cache: its root folder, the game id and the
// configuration fingerprint (the tier boot stores them; the exe runner and
// tests set them directly).
void native_cache_configure(const char* cache_root, const char* game_id, u32 config_fingerprint);
const char* native_cache_root(void);

// Empties the index (tests; the tier boot).
void native_cache_index_reset(void);
i32 native_cache_index_count(void);
OverlayCacheEntry* native_cache_entry(i32 index);   // null outside the index
// The entry whose path equals path, or -1.
i32 native_cache_index_find(const char* path);
// Paths are equal ignoring case, with "/" and "\" the same.
bool native_cache_paths_equal(const char* a, const char* b);
// Whether the entry's path is in the loaded-module list (memoised by the
// list's size, which only grows).
bool native_cache_entry_loaded(i32 index);

// Adds the folder's module files (pattern "*_*.so", name rule) to the index.
void native_index_cache_dir(const char* folder, u8 rank);
// Loads every module of the folder once unless its ABI marker exists; drops
// the entries of modules that fail, and writes the marker only when none
// failed.
void native_abi_preflight(const char* folder);
// The build folder of one compiler and its two segment subfolders, each
// indexed and then preflighted.
void native_scan_cache_dirs(const char* compiler, u8 rank);
// The resident marker test of a module (its ".resident" file).
bool native_read_resident_shard(const char* module_path);
