// One capture write: the body under a temporary name, its content hash,
// the history file under that hash, then the latest file (never replaced by
// an older sequence), then the durable history.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/bus/code_validity.h"
#include "native_tier/capture/capture_files.h"
#include "native_tier/capture/capture_internal.h"
#include "platform/file_publish.h"
#include "platform/file_replace.h"

namespace {

constexpr size_t CHUNK = 64 * 1024;
constexpr u32 FIRST_WINDOW_PAGES = 16;    // the first 64 KiB of RAM
constexpr u32 MAX_HISTORY_CANDIDATES = 1000;

std::string format(const char* fmt, const std::string& a, unsigned long long b, unsigned long long c) {
    char text[1024];
    std::snprintf(text, sizeof text, fmt, a.c_str(), b, c);
    return text;
}

std::string temp_name(const std::string& path, u64 sequence) {
    return format("%s.%llu.%llu.tmp", path, (unsigned long long)getpid(), (unsigned long long)sequence);
}

std::string hash_name(const std::string& dir, u64 hash, u32 k) {
    char text[64];
    if (k == 0) std::snprintf(text, sizeof text, "/%016llX.json", (unsigned long long)hash);
    else std::snprintf(text, sizeof text, "/%016llX-%u.json", (unsigned long long)hash, k);
    return dir + text;
}

bool write_body(const std::string& tmp, u32 page_words, const u32* pages, const u32* entry, const u32* segments,
                const u32* executed, const u8* ram) {
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const u32 ram_size = std::min<u32>(page_words * 32u * 4096u, 0x800000u);
    const u32 total_pages = ram_size / 4096;
    // The third window starts at the overlay region floor, never below the
    // first window's end.
    const u32 floor_page = std::clamp<u32>(overlay_region_floor / 4096, FIRST_WINDOW_PAGES, std::max(total_pages, 16u));
    bool first = true;
    bool ok = std::fputs("[\n", f) >= 0;
    const u32 windows[3][2] = {{0, FIRST_WINDOW_PAGES}, {FIRST_WINDOW_PAGES, floor_page}, {floor_page, total_pages}};
    for (const auto& w : windows)
        ok = ok && capture_format_record(f, w[0], std::min(w[1], total_pages), &first, pages, entry, segments, executed,
                                         ram, ram_size);
    ok = ok && std::fputs("\n]\n", f) >= 0;
    ok = platform_flush_to_disk(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// 0 on a read error (and for the one content whose hash is 0).
u64 hash_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::vector<u8> buf(CHUNK);
    u64 h = CAPTURE_FNV_INIT;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) h = capture_fnv1a64(h, buf.data(), n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    return bad ? 0 : h;
}

// A copy under a temporary name, on disk before the caller publishes it.
bool capture_copy_file(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<u8> buf(CHUNK);
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(buf.data(), 1, buf.size(), in)) > 0) ok = std::fwrite(buf.data(), 1, n, out) == n;
    ok = ok && !std::ferror(in);
    std::fclose(in);
    ok = platform_flush_to_disk(out) && ok;
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Files the capture in the history folder: the first candidate name that
// is free (created now) or already holds the same bytes. False when it
// could be filed nowhere. Under the store mutex.
bool file_history(const std::string& tmp, u64 hash, u64 sequence, std::string* target) {
    const std::string dir = std::string(capture_state().latest_path) + ".d";
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "corvane: ERROR: additive capture history write failed: %s\n", hash_name(dir, hash, 0).c_str());
        return false;
    }
    for (u32 k = 0; k < MAX_HISTORY_CANDIDATES; ++k) {
        const std::string candidate = hash_name(dir, hash, k);
        if (exists(candidate)) {
            if (capture_same_content(candidate, tmp)) {
                *target = candidate;
                return true;
            }
            continue;
        }
        // The body is on disk already and is only ever replaced whole, never
        // changed in place: a second name for it is the history file. A
        // link fails on a name that exists, as the filing must.
        if (link(tmp.c_str(), candidate.c_str()) == 0) {
            platform_sync_folder_of(candidate.c_str());
            *target = candidate;
            return true;
        }
        PublishResult r = errno == EEXIST ? PUBLISH_EXISTS : PUBLISH_FAILED;
        if (r == PUBLISH_FAILED) {   // a file system without links: a copy
            const std::string copy = temp_name(candidate, sequence);
            if (capture_copy_file(tmp, copy)) r = platform_publish_no_replace(copy, candidate);
            if (r == PUBLISH_DONE) {
                *target = candidate;
                return true;
            }
            std::remove(copy.c_str());
        }
        if (r == PUBLISH_EXISTS) {
            // Someone filed this name meanwhile: judge it as any other.
            --k;
            continue;
        }
        std::fprintf(stderr, "corvane: ERROR: additive capture history write failed: %s\n", candidate.c_str());
        return false;
    }
    std::fprintf(stderr, "corvane: ERROR: additive capture history write failed: %s\n",
                 hash_name(dir, hash, MAX_HISTORY_CANDIDATES).c_str());
    return false;
}

// The temporary file becomes the latest file unless a newer sequence was
// published already; it is gone afterwards either way.
void publish_latest(const std::string& tmp, u64 sequence) {
    CaptureStoreState& s = capture_state();
    if (sequence < s.highest_published) {
        std::remove(tmp.c_str());
        return;
    }
    if (platform_replace_file(tmp, s.latest_path)) {
        s.highest_published = sequence;
        return;
    }
    std::remove(tmp.c_str());
    std::fprintf(stderr, "corvane: ERROR: latest capture write failed: %s\n", s.latest_path);
}

}  // namespace

u64 capture_write_files(u32 page_words, const u32* pages, const u32* dispatch_entry, const u32* segments,
                        const u32* executed, const u8* ram, const char* reason, u64 sequence) {
    const std::string tmp = temp_name(capture_state().latest_path, sequence);
    if (!write_body(tmp, page_words, pages, dispatch_entry, segments, executed, ram)) {
        std::remove(tmp.c_str());
        return 0;
    }
    const u64 hash = hash_file(tmp);
    if (hash == 0) {
        std::remove(tmp.c_str());
        return 0;
    }
    pthread_mutex_lock(&capture_store_mutex);
    std::string history;
    const bool filed = file_history(tmp, hash, sequence, &history);
    publish_latest(tmp, sequence);
    if (filed && capture_state().history) capture_record_history(hash, reason, history);
    pthread_mutex_unlock(&capture_store_mutex);
    return filed ? hash : 0;
}

bool capture_same_content(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = fa ? std::fopen(b.c_str(), "rb") : nullptr;
    bool same = fa && fb;
    std::vector<u8> ba(CHUNK), bb(CHUNK);
    while (same) {
        const size_t na = std::fread(ba.data(), 1, CHUNK, fa), nb = std::fread(bb.data(), 1, CHUNK, fb);
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0 || std::ferror(fa) || std::ferror(fb)) same = false;
        else if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}
