// The cache index: the folder search, the ABI preflight and the marker.
#include "native_tier/index/cache_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/abi/native_abi.h"
#include "native_tier/loader/overlay_loader.h"
#include "platform/dynlib.h"

namespace {

// entries and path_hash run in parallel: slot i of both describes the same file, and only slots
// below count are live. Code that adds, moves or drops an entry has to treat both arrays alike.
struct IndexState {
    OverlayCacheEntry entries[NATIVE_CACHE_INDEX_CAP];
    u32 path_hash[NATIVE_CACHE_INDEX_CAP];   // of the folded path: most lookups compare no text
    i32 count;
    char root[NATIVE_CACHE_PATH_SIZE];
    char game_id[256];
    u32 fingerprint;
};
IndexState s_index;

// The cast to unsigned char is needed because tolower is undefined for negative char values.
char fold(char c) { return c == '\\' ? '/' : (char)std::tolower((unsigned char)c); }

// Hashes the same folded bytes that native_cache_paths_equal compares, so equal paths always get
// equal hashes. Folding differently in one of them would make lookups miss indexed files.
u32 path_hash_of(const char* path) {
    u32 h = 2166136261u;   // FNV-1a over the folded bytes
    for (; *path; ++path) h = (h ^ (u8)fold(*path)) * 16777619u;
    return h;
}

// The shape of a module name as the preflight sees it: the short or the
// long length with its underscores in place (the digits are not checked).
bool has_module_name_shape(const char* name) {
    const size_t n = std::strlen(name);
    if (n == NATIVE_MODULE_NAME_SHORT) return name[8] == '_';
    if (n == NATIVE_MODULE_NAME_LONG) return name[8] == '_' && name[17] == '_';
    return false;
}

struct FolderSearch {
    const char* folder;
    u8 rank;
    u32 segment;
};

// Returns false only when the table is full; names that do not parse and paths already indexed are
// passed over with true.
bool index_file(void* user, const char* name, u64 write_time) {
    const FolderSearch& s = *static_cast<FolderSearch*>(user);
    u32 region = 0;
    if (!native_parse_dll_name(name, &region)) return true;
    if (s_index.count >= NATIVE_CACHE_INDEX_CAP) return false;
    char path[NATIVE_CACHE_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s", s.folder, name);
    // The first entry for a path wins and keeps its rank, segment and write time, so the order in
    // which folders are indexed matters.
    if (native_cache_index_find(path) >= 0) return true;
    // Must come before the increment on the next line, so that hash and entry land in the same
    // slot.
    s_index.path_hash[s_index.count] = path_hash_of(path);
    OverlayCacheEntry& e = s_index.entries[s_index.count++];
    std::memset(&e, 0, sizeof e);
    e.region = region;
    e.segment = s.segment;
    e.write_time = write_time;
    e.kind = s.rank;
    e.resident = native_read_resident_shard(path) ? 1 : 0;
    // No module count is -1, so the first native_cache_entry_loaded call does a real lookup.
    e.loaded_memo_count = -1;
    std::memcpy(e.path, path, sizeof e.path);
    return true;
}

struct Preflight {
    const char* folder;
    i32 rejected;
};

// A file that does not open, lacks the ABI export or answers another tag counts as rejected and
// leaves the index.
bool preflight_file(void* user, const char* name, u64) {
    Preflight& p = *static_cast<Preflight*>(user);
    if (!has_module_name_shape(name)) return true;
    char path[NATIVE_CACHE_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s", p.folder, name);
    bool ok = false;
    if (DynLib* lib = dynlib_open(path, nullptr, 0)) {
        auto abi = reinterpret_cast<NativeOverlayAbiFn>(dynlib_symbol(lib, NATIVE_EXPORT_OVERLAY_ABI));
        ok = abi && abi() == NATIVE_OVERLAY_ABI_TAG;
        dynlib_close(lib);
    }
    if (ok) return true;
    p.rejected++;
    const i32 index = native_cache_index_find(path);
    // With 5 entries and index 1, count drops to 4 and slot 4 is copied to slot 1. Indices and
    // entry pointers taken earlier may then refer to another file.
    if (index >= 0) {   // the last entry moves into its place
        --s_index.count;
        s_index.entries[index] = s_index.entries[s_index.count];
        s_index.path_hash[index] = s_index.path_hash[s_index.count];
    }
    return true;
}

}  // namespace

// Null strings become empty ones. Entries already indexed stay until native_cache_index_reset.
void native_cache_configure(const char* cache_root, const char* game_id, u32 config_fingerprint) {
    std::snprintf(s_index.root, sizeof s_index.root, "%s", cache_root ? cache_root : "");
    std::snprintf(s_index.game_id, sizeof s_index.game_id, "%s", game_id ? game_id : "");
    s_index.fingerprint = config_fingerprint;
}

const char* native_cache_root(void) { return s_index.root; }

void native_cache_index_reset(void) { s_index.count = 0; }

i32 native_cache_index_count(void) { return s_index.count; }

OverlayCacheEntry* native_cache_entry(i32 index) {
    return index >= 0 && index < s_index.count ? &s_index.entries[index] : nullptr;
}

bool native_cache_paths_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (fold(*a) != fold(*b)) return false;
        if (!*a) return true;
    }
}

// The text comparison after a hash match is still needed, since different paths can share a hash.
i32 native_cache_index_find(const char* path) {
    const u32 h = path_hash_of(path);
    for (i32 i = 0; i < s_index.count; ++i)
        if (s_index.path_hash[i] == h && native_cache_paths_equal(s_index.entries[i].path, path)) return i;
    return -1;
}

bool native_cache_entry_loaded(i32 index) {
    OverlayCacheEntry* e = native_cache_entry(index);
    if (!e) return false;
    const i32 size = native_loaded_module_count();
    // The memo holds while the module count stays the same: stored at 3, it is looked up again
    // once the count reads 4.
    if (e->loaded_memo_count != size) {
        e->loaded_memo = native_loaded_module_find(e->path) ? 1 : 0;
        e->loaded_memo_count = size;
    }
    return e->loaded_memo != 0;
}

bool native_read_resident_shard(const char* module_path) {
    char marker[NATIVE_CACHE_SUBPATH_SIZE];
    const size_t n = std::strlen(module_path), ext = std::strlen(NATIVE_MODULE_EXTENSION);
    // Testing n < ext first keeps the unsigned n - ext from wrapping.
    if (n < ext || std::strcmp(module_path + n - ext, NATIVE_MODULE_EXTENSION) != 0) return false;
    std::snprintf(marker, sizeof marker, "%.*s%s", (int)(n - ext), module_path, NATIVE_RESIDENT_EXTENSION);
    return native_is_resident_marker(marker);
}

// The segment comes from the folder's name, so entries added by one search share segment and rank.
void native_index_cache_dir(const char* folder, u8 rank) {
    const char* name = native_module_file_name(folder);
    FolderSearch search{folder, rank, native_segment_of_folder(name)};
    platform_dir_search(folder, NATIVE_MODULE_PATTERN, index_file, &search);
}

void native_abi_preflight(const char* folder) {
    char marker_name[32], marker[NATIVE_CACHE_SUBPATH_SIZE + 32];
    native_abi_marker_name(marker_name, sizeof marker_name);
    std::snprintf(marker, sizeof marker, "%s/%s", folder, marker_name);
    struct stat st;
    // An existing marker skips the check, so no module in the folder is opened.
    if (stat(marker, &st) == 0) return;
    Preflight p{folder, 0};
    if (!platform_dir_search(folder, NATIVE_MODULE_PATTERN, preflight_file, &p)) return;
    if (p.rejected > 0) return;   // checked again by the next scan
    // Only the marker's existence counts, so it stays empty. If it cannot be created, the next
    // scan repeats the check.
    const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void native_scan_cache_dirs(const char* compiler, u8 rank) {
    char build[NATIVE_CACHE_PATH_SIZE];
    native_cache_build_folder(build, sizeof build, s_index.root, s_index.game_id, compiler, s_index.fingerprint);
    // Indexing comes before the preflight, which drops rejected files from the index; the other
    // way round they would be added after the check.
    native_index_cache_dir(build, rank);
    native_abi_preflight(build);
    for (const char* seg : {NATIVE_SEGMENT_FOLDER_KUSEG, NATIVE_SEGMENT_FOLDER_KSEG1}) {
        char sub[NATIVE_CACHE_SUBPATH_SIZE];
        native_cache_subfolder(sub, sizeof sub, build, seg);
        native_index_cache_dir(sub, rank);
        native_abi_preflight(sub);
    }
}
