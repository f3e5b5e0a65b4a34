// The capture store's settings, its arming and DMA seeds, job building and
// the synchronous captures.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "core/bus/memory.h"
#include "core/cpu/interp.h"
#include "core/dispatch/boot_point.h"
#include "native_tier/capture/capture_files.h"
#include "native_tier/capture/capture_internal.h"
#include "native_tier/capture/capture_store.h"
#include "native_tier/native_frame.h"
#include "native_tier/native_shutdown.h"

namespace {

// Holds the capture settings and the DMA seed table, and turns the live RAM and maps into
// captures. The first non-empty transfer recorded while enabled after the boot point arms the
// store, and that gate decides whether capture_write_snapshot does anything. Both capture routes
// pick their pages with capture_collect_executed_ranges: capture_build_job copies everything into
// a job for later writing, while capture_write_snapshot writes straight from the live arrays. The
// addendum path is derived from the latest path when capture_configure_history runs, so the store
// path has to be set first.
constexpr const char* DEFAULT_PATH = "overlay_captures.json";
constexpr u32 PAGE = 4096;
// Each map has one bit per 4-byte RAM word: 256 KiB is 2,097,152 bits, enough for 8 MiB.
constexpr u32 MAP_BYTES = INTERP_EXEC_WORD_COUNT * sizeof(u32);

CaptureStoreState s_store;
CaptureSeed s_seeds[CAPTURE_MAX_SEEDS];
u32 s_seed_count;

// Pages rounded up to whole 32-bit words: 2 MiB is 512 pages, and (512 + 31) >> 5 gives 16 words.
u32 page_words_for(u32 ram_size) { return ((ram_size >> 12) + 31) >> 5; }

void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

// "%s/overlay_captures.addendum.jsonl" beside the latest file.
void set_addendum_path(void) {
    const char* path = s_store.latest_path;
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    // The later separator of either kind ends the folder: "caps/out.json" gives "caps", a bare
    // "out.json" gives ".", and "/out.json" gives an empty folder that still yields a path in the
    // root.
    const char* sep = a > b ? a : b;
    char dir[512];
    if (!sep) copy_text(dir, sizeof dir, ".");
    else std::snprintf(dir, sizeof dir, "%.*s", (int)(sep - path), path);
    std::snprintf(s_store.addendum_path, sizeof s_store.addendum_path, "%s/overlay_captures.addendum.jsonl", dir);
}

// The caller owns the copy and must free it; null means memory ran out.
u8* copy_bytes(const u8* bytes, u32 length) {
    u8* copy = (u8*)std::malloc(length);
    if (copy) std::memcpy(copy, bytes, length);
    return copy;
}

}  // namespace

// Guards the path and the publishing state while capture_write_files files and publishes a
// capture. The seed table is outside it and belongs to the emulation thread.
pthread_mutex_t capture_store_mutex = PTHREAD_MUTEX_INITIALIZER;
CaptureStoreState& capture_state(void) { return s_store; }

bool capture_set_store_path(const char* path) {
    if (!path || !*path) path = DEFAULT_PATH;
    const size_t len = std::strlen(path);
    // Tested before copying because copy_text would silently cut the name and point at another
    // file. The limit counts the terminator, so 767 bytes is the longest path accepted.
    if (len >= CAPTURE_PATH_MAX) {
        std::fprintf(stderr, "corvane: overlay capture path is too long (%zu bytes)\n", len);
        return false;
    }
    pthread_mutex_lock(&capture_store_mutex);
    copy_text(s_store.latest_path, sizeof s_store.latest_path, path);
    pthread_mutex_unlock(&capture_store_mutex);
    // The result is not used: true from this function means the path was stored, not that the
    // writer runs.
    capture_ensure_preserve_writer();
    return true;
}

// Switching off stops new seeds but leaves armed as it is, so capture_write_snapshot still writes
// in an armed store.
void capture_set_enabled(bool on) { s_store.enabled = on; }
bool capture_store_enabled(void) { return s_store.enabled; }
bool capture_store_armed(void) { return s_store.armed != 0; }

void capture_configure_history(bool enabled, const char* immutable_dir, const char* game_name) {
    s_store.history = enabled;
    s_store.immutable_dir[0] = 0;
    s_store.history_lines = 0;
    // Forgets the previous capture's hash, so the new configuration starts with nothing to compare
    // against.
    s_store.last_hash = 0;
    s_store.last_hash_valid = false;
    if (!game_name || !*game_name) game_name = "UNKNOWN";
    size_t n = 0;
    for (; game_name[n] && n < sizeof s_store.game_name - 1; ++n) {
        // isalnum is undefined for negative values, hence the unsigned char. "Game 1.0" becomes
        // "Game_1_0".
        const unsigned char c = (unsigned char)game_name[n];
        s_store.game_name[n] = std::isalnum(c) || c == '-' ? (char)c : '_';
    }
    s_store.game_name[n] = 0;
    if (immutable_dir && *immutable_dir) copy_text(s_store.immutable_dir, sizeof s_store.immutable_dir, immutable_dir);
    // set_addendum_path needs a latest path to take the folder from.
    if (!s_store.latest_path[0]) copy_text(s_store.latest_path, sizeof s_store.latest_path, DEFAULT_PATH);
    set_addendum_path();
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The stamp has one-second resolution; the process id separates sessions that start within the
    // same second.
    std::snprintf(s_store.session_id, sizeof s_store.session_id, "%s-p%d", stamp, (int)getpid());
    if (s_store.history)
        std::printf("corvane: durable overlay capture history enabled (%s%s%s)\n", s_store.addendum_path,
                    s_store.immutable_dir[0] ? "; immutable dir=" : "", s_store.immutable_dir);
}

void capture_store_record_dma_seed(u32 offset, u32 length, const u8* bytes) {
    if (length == 0 || !s_store.enabled) return;
    // The transfer that arms the store falls through and is recorded as a seed too.
    if (!s_store.armed) {
        if (!cpu_boot_point_reached()) return;
        s_store.armed = 1;
    }
    // An offset has at most one seed: a repeat with the same bytes changes nothing, and other
    // bytes or another length replace the old content in its slot.
    for (u32 i = 0; i < s_seed_count; ++i) {
        CaptureSeed& seed = s_seeds[i];
        if (seed.offset != offset) continue;
        if (seed.length == length && std::memcmp(seed.bytes, bytes, length) == 0) return;
        // The copy is made before the old bytes are freed, so when memory runs out the old seed
        // stays whole, with its matching length.
        if (u8* copy = copy_bytes(bytes, length)) {
            std::free(seed.bytes);
            seed.bytes = copy;
            seed.length = length;
        }
        return;
    }
    // A full table drops new offsets only; known ones were already updated in the loop above.
    if (s_seed_count == CAPTURE_MAX_SEEDS) return;
    if (u8* copy = copy_bytes(bytes, length)) s_seeds[s_seed_count++] = CaptureSeed{offset, length, copy};
}

i32 capture_get_seed_count(void) { return (i32)s_seed_count; }
// The seed's bytes are freed when other content arrives at the same offset or the store is reset,
// so callers must not keep them across either.
const CaptureSeed* capture_seed_at(u32 index) { return index < s_seed_count ? &s_seeds[index] : nullptr; }

void capture_collect_executed_ranges(u32* out, u32 word_count, const u32* executed, u32 start, u32 end, bool widen) {
    std::memset(out, 0, (size_t)word_count * sizeof(u32));
    const u32 ram_size = mem_get_ram_size();
    if (end > ram_size) end = ram_size;
    // Also catches end == 0, where end - 1 below would wrap.
    if (start >= end) return;
    // The end is exclusive. For [0x10800, 0x12000) the last page is 0x11 and the first 0x10;
    // widening makes that 0x0F to 0x12, clipped at page 0 and at the last RAM page.
    u32 last = (end - 1) >> 12;
    if (widen && last + 1 < ram_size / PAGE) ++last;
    u32 first = start >> 12;
    if (widen && start >= PAGE) --first;
    for (u32 p = first; p <= last && p < 32 * word_count; ++p) {
        const u32* words = executed + (size_t)p * 32;   // the page's 1024 bits
        for (u32 w = 0; w < 32; ++w) {
            if (words[w]) {
                // Page 33 lands in word 1, bit 1. One executed word is enough to mark the page.
                out[p >> 5] |= 1u << (p & 31);
                break;
            }
        }
    }
}

CaptureJob* capture_build_job(u32 start, u32 end) {
    const u32 ram_size = mem_get_ram_size();
    const u32 words = page_words_for(ram_size);
    // Zeroed so that capture_free_job can release a half-allocated job, and so that the queue link
    // and retry counts start at zero.
    CaptureJob* job = (CaptureJob*)std::calloc(1, sizeof(CaptureJob));
    if (!job) return nullptr;
    job->ram = (u8*)std::malloc(ram_size);
    job->dispatch_entry = (u32*)std::malloc(MAP_BYTES);
    job->segments = (u32*)std::malloc(3 * MAP_BYTES);
    job->executed = (u32*)std::malloc(MAP_BYTES);
    job->pages = (u32*)std::malloc((size_t)words * sizeof(u32));
    if (!job->ram || !job->dispatch_entry || !job->segments || !job->executed || !job->pages) {
        capture_free_job(job);
        return nullptr;
    }
    // Private copies let the job be written later while the guest goes on changing RAM and the
    // maps.
    std::memcpy(job->ram, mem_get_ram(), ram_size);
    std::memcpy(job->dispatch_entry, dispatch_entry_bitmap, MAP_BYTES);
    std::memcpy(job->segments, segment_bitmaps, 3 * MAP_BYTES);
    std::memcpy(job->executed, executed_word_bitmap, MAP_BYTES);
    capture_collect_executed_ranges(job->pages, words, job->executed, start, end, true);
    job->page_words = words;
    job->result_hash = 0;
    // Taken after the allocations succeeded, so a failed build uses up no sequence number.
    job->sequence = capture_next_sequence();
    return job;
}

// Frees this one job and does not follow next, so it must be off any queue first.
void capture_free_job(CaptureJob* job) {
    if (!job) return;
    std::free(job->ram);
    std::free(job->dispatch_entry);
    std::free(job->segments);
    std::free(job->executed);
    std::free(job->pages);
    std::free(job);
}

u64 capture_write_snapshot(const char* reason, u32 start, u32 end, bool widen) {
    if (s_store.armed != 1) return 0;
    const u32 words = page_words_for(mem_get_ram_size());
    u32* pages = (u32*)std::malloc((size_t)words * sizeof(u32));
    if (!pages) return 0;
    capture_collect_executed_ranges(pages, words, executed_word_bitmap, start, end, widen);
    // Reads the live arrays on the calling thread, so nothing may change them until it returns.
    const u64 hash = capture_write_files(words, pages, dispatch_entry_bitmap, segment_bitmaps, executed_word_bitmap,
                                         mem_get_ram(), reason, capture_next_sequence());
    std::free(pages);
    return hash;
}

u64 capture_flush_at_shutdown() { return capture_write_snapshot("shutdown-or-manual", 0, mem_get_ram_size(), false); }

void capture_store_reset(void) {
    // Stopped first because draining its queue still needs the latest path and the mutex.
    capture_stop_preserve_writer();
    for (u32 i = 0; i < s_seed_count; ++i) std::free(s_seeds[i].bytes);
    s_seed_count = 0;
    pthread_mutex_lock(&capture_store_mutex);
    s_store.latest_path[0] = 0;
    s_store.enabled = false;
    s_store.armed = 0;
    s_store.sequence = 0;
    // Cleared together with sequence: a mark left at 9 would make publish_latest discard the next
    // run's low-numbered captures as older.
    s_store.highest_published = 0;
    s_store.history = false;
    s_store.immutable_dir[0] = 0;
    s_store.game_name[0] = 0;
    s_store.addendum_path[0] = 0;
    s_store.session_id[0] = 0;
    s_store.history_lines = 0;
    s_store.last_hash = 0;
    s_store.last_hash_valid = false;
    pthread_mutex_unlock(&capture_store_mutex);
}
