// The loader's tables, shared by its files.
#pragma once
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/loader/overlay_loader.h"

struct LoaderState {
    char loaded[NATIVE_LOADED_MODULE_CAP][NATIVE_CACHE_PATH_SIZE];
    i32 loaded_count;
    NativeOverlayFlushCyclesFn owners[NATIVE_OWNER_CAP];
    OverlayPairRecord pairs[NATIVE_PAIR_CAP];
    NativeLoaderStats stats;   // stats.loads is the owner count
};
extern LoaderState g_loader;

void loader_note_loaded(const char* path);
void loader_note_load_time(u64 elapsed_ns);
