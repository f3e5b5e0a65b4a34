// Publication of a module the autocompile command has just finished: the
// verify worker opens it (autocompile_open_shard) and the emulation thread
// registers it (native_publish_shard), one per frame. A module is mapped
// only when its canonical path, taken from the open file itself, lies
// inside the canonical cache root, so neither a link out of the cache nor
// a file swapped between the checks is ever loaded.
#pragma once
#include <cstddef>

#include "native_tier/cache/overlay_cache_layout.h"
#include "platform/types.h"

struct DynLib;

struct OverlayPublishedShard {
    DynLib* module;                      // null until loaded
    char path[NATIVE_CACHE_PATH_SIZE];   // canonical
    // The checked file, open until the shard is consumed: the library was
    // mapped through it, and the loader reads its export table through the
    // same name, so that name must go on meaning this file.
    int fd;
};

// The verify worker: the shard of an announced module path, its library
// loaded from the checked open file; null when any check fails.
OverlayPublishedShard* autocompile_open_shard(const char* announced_path);
// The emulation thread: consumes the shard. The loader's result, or 0 when
// loading is frozen, a re-simulation runs, the path no longer checks or
// the module is loaded already (the shard's module is then released).
i32 native_publish_shard(OverlayPublishedShard* shard);
// Releases the shard's module, if any, and frees it (null is ignored).
void autocompile_release_shard(OverlayPublishedShard* shard);

// True when the tier is booted and path's canonical form (copied to
// canonical, 768 bytes) lies below the canonical cache root and names a
// module by the cache's file name rule.
bool native_check_publication_path(const char* path, char* canonical);
// The canonical path of an open file descriptor, or of a file or folder
// by name (links resolved): false when there is none or it does not fit
// out with its NUL.
bool native_final_path(int fd, char* out, size_t size);
bool native_final_path_of_file(const char* name, char* out, size_t size);
// The canonical cache root is computed again at the next check (the boot).
void native_publication_forget_root(void);
