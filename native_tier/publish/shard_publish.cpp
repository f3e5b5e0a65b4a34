// The publication checks: the canonical cache root once per boot, the path
// rule, the open-file check of the verify worker and the registration.
#include "native_tier/publish/shard_publish.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/exc/savestate_port.h"
#include "native_tier/boot/tier_boot.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/loader/overlay_loader.h"
#include "native_tier/lookup/covering_lookup.h"
#include "platform/dynlib.h"

namespace {

// The canonical cache root, computed by the first check after boot under
// the mutex (the verify worker and the emulation thread may both check);
// afterwards only read.
struct CanonicalRoot {
    std::mutex lock;
    std::atomic<bool> ready{false};
    char path[NATIVE_CACHE_PATH_SIZE];
};
CanonicalRoot s_root;

bool separator(char c) { return c == '/' || c == '\\'; }

// The root with trailing separators stripped, or null when it cannot be
// made.
const char* canonical_root(void) {
    if (s_root.ready.load(std::memory_order_acquire)) return s_root.path;
    std::lock_guard<std::mutex> guard(s_root.lock);
    if (!s_root.ready.load(std::memory_order_relaxed)) {
        if (!native_final_path_of_file(native_tier_cache_root(), s_root.path, sizeof s_root.path)) return nullptr;
        size_t n = std::strlen(s_root.path);
        while (n > 0 && separator(s_root.path[n - 1])) s_root.path[--n] = 0;
        s_root.ready.store(true, std::memory_order_release);
    }
    return s_root.path;
}

// path lies below root: root's characters first (any case, either
// separator), then a separator.
bool below_root(const char* path, const char* root) {
    size_t i = 0;
    for (; root[i]; ++i) {
        const char a = path[i], b = root[i];
        if (!a) return false;
        if (separator(a) && separator(b)) continue;
        if (std::tolower((unsigned char)a) != std::tolower((unsigned char)b)) return false;
    }
    return separator(path[i]);
}

void free_record(OverlayPublishedShard* shard) {
    if (shard->fd >= 0) close(shard->fd);
    std::free(shard);
}

void release(OverlayPublishedShard* shard) {
    dynlib_close(shard->module);
    free_record(shard);
}

}  // namespace

void native_publication_forget_root(void) {
    std::lock_guard<std::mutex> guard(s_root.lock);
    s_root.ready.store(false);
    s_root.path[0] = 0;
}

bool native_check_publication_path(const char* path, char* canonical) {
    if (!path || !*path || !native_candidates_booted()) return false;
    const char* root = canonical_root();
    if (!root) return false;
    if (!native_final_path_of_file(path, canonical, NATIVE_CACHE_PATH_SIZE)) return false;
    if (!below_root(canonical, root)) return false;
    u32 region = 0;
    return native_parse_dll_name(native_module_file_name(canonical), &region);
}

OverlayPublishedShard* autocompile_open_shard(const char* announced_path) {
    char canonical[NATIVE_CACHE_PATH_SIZE];
    if (!native_check_publication_path(announced_path, canonical)) return nullptr;
    auto* shard = static_cast<OverlayPublishedShard*>(std::calloc(1, sizeof(OverlayPublishedShard)));
    if (!shard) return nullptr;
    // The file stays open while it is checked and mapped, and what is
    // mapped is that open file, not whatever the name means by then.
    const int fd = open(canonical, O_RDONLY | O_CLOEXEC);
    struct stat st;
    const char* root = canonical_root();
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !root ||
        !native_final_path(fd, shard->path, sizeof shard->path) || !below_root(shard->path, root)) {
        if (fd >= 0) close(fd);
        std::free(shard);
        return nullptr;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    shard->fd = fd;
    shard->module = dynlib_open(self, nullptr, 0);
    if (!shard->module) {
        free_record(shard);
        return nullptr;
    }
    return shard;
}

i32 native_publish_shard(OverlayPublishedShard* shard) {
    if (!shard) return 0;
    if (native_lookup_frozen() || netplay_is_resimulating()) {
        release(shard);
        return 0;
    }
    DynLib* module = shard->module;
    shard->module = nullptr;
    char canonical[NATIVE_CACHE_PATH_SIZE];
    if (!native_check_publication_path(shard->path, canonical) || native_loaded_module_find(canonical)) {
        dynlib_close(module);
        release(shard);
        return 0;
    }
    const i32 result = native_load_dll(canonical, module);
    free_record(shard);
    return result;
}

void autocompile_release_shard(OverlayPublishedShard* shard) {
    if (shard) release(shard);
}
