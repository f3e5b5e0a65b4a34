// Memory-card image files: loading, creating, formatting, and writing the
// sectors the guest changed back into the file in place (or the whole card,
// when the file is gone or no longer holds one).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "input/cards/memcard.h"
#include "platform/atomic_file.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t PATH_MAX_CHARS = 511;

struct MemoryCardSlot {
    u8 image[MEMCARD_SIZE];
    char path[PATH_MAX_CHARS + 1];
    i32 present;
    i32 dirty;                            // sectors not yet in the file
    u64 unsaved[MEMCARD_SECTORS / 64];    // which ones
    bool failing;                         // the last save failed (reported once)
};
MemoryCardSlot s_slots[2];

void clear_slot(MemoryCardSlot* s) {
    std::memset(s->image, 0, sizeof s->image);
    s->path[0] = '\0';
    s->present = 0;
    s->dirty = 0;
    std::memset(s->unsaved, 0, sizeof s->unsaved);
    s->failing = false;
}

void set_path(MemoryCardSlot* s, const std::string& path) {
    const size_t n = std::min(path.size(), PATH_MAX_CHARS);
    std::memcpy(s->path, path.data(), n);
    s->path[n] = '\0';
}

void report(int card, const char* path, const std::string& why) {
    std::fprintf(stderr, "corvane: memory card %d: %s: %s\n", card, path, why.c_str());
}

// A new card goes to disk whole or not at all.
bool create_card_file(MemoryCardSlot* s, int card) {
    format_memory_card(s->image);
    std::string error;
    if (platform_write_file_atomic(s->path, s->image, MEMCARD_SIZE, &error)) return true;
    report(card, s->path, error + "; the slot has no card");
    return false;
}

// True when the whole image was read.
bool read_card_file(MemoryCardSlot* s, int card) {
    std::FILE* f = std::fopen(s->path, "rb");
    if (!f) {
        report(card, s->path, std::string("cannot be read (") + std::strerror(errno) + "); the slot has no card");
        return false;
    }
    const size_t got = std::fread(s->image, 1, MEMCARD_SIZE, f);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (got == MEMCARD_SIZE) return true;
    if (failed)
        report(card, s->path, std::string("cannot be read (") + std::strerror(err) + "); the slot has no card");
    else
        report(card, s->path, "holds " + std::to_string(got) + " bytes, not a card image of 131072; the slot has no card");
    std::memset(s->image, 0, sizeof s->image);
    return false;
}

void load_slot(int n, const char* directory, const MemcardSettings* settings) {
    MemoryCardSlot* s = &s_slots[n];
    if (settings && !settings->enabled[n]) return;
    if (settings && !settings->path[n].empty()) set_path(s, settings->path[n]);
    else if (directory && *directory) set_path(s, std::string(directory) + "/card" + std::to_string(n + 1) + ".mcd");
    else return;
    // Only a file that is certainly absent is replaced by a new card.
    std::error_code ec;
    const fs::file_status st = fs::status(s->path, ec);
    if (st.type() == fs::file_type::not_found) s->present = create_card_file(s, n + 1);
    else s->present = read_card_file(s, n + 1);
}

bool sector_unsaved(const MemoryCardSlot& s, u32 sector) { return (s.unsaved[sector / 64] >> (sector % 64)) & 1; }

// True when the open file still holds a whole card image.
bool holds_whole_card(std::FILE* f) {
    return std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= (long)MEMCARD_SIZE;
}

// Writes every unsaved sector into the existing file, in place. A file cut
// short since it was loaded cannot take them there (a write past its end
// would leave a hole, a write inside it a file that is no card): *too_short
// is set and nothing is written.
bool write_sectors_in_place(MemoryCardSlot* s, bool* too_short, std::string* why) {
    *too_short = false;
    std::FILE* f = std::fopen(s->path, "r+b");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    if (!holds_whole_card(f)) {
        std::fclose(f);
        *too_short = true;
        return false;
    }
    bool ok = true;
    for (u32 sector = 0; sector < MEMCARD_SECTORS && ok; ++sector) {
        if (!sector_unsaved(*s, sector)) continue;
        const long off = (long)(sector * MEMCARD_SECTOR_SIZE);
        ok = std::fseek(f, off, SEEK_SET) == 0 &&
             std::fwrite(s->image + off, 1, MEMCARD_SECTOR_SIZE, f) == MEMCARD_SECTOR_SIZE;
    }
    ok = ok && std::fflush(f) == 0;
    if (!ok) *why = std::strerror(errno);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        *why = std::strerror(errno);
    }
    return ok;
}

}  // namespace

void format_memory_card(u8* image) {
    std::memset(image, 0, MEMCARD_SECTOR_SIZE);
    std::memset(image + MEMCARD_SECTOR_SIZE, 0xFF, MEMCARD_SIZE - MEMCARD_SECTOR_SIZE);
    auto frame = [image](u32 n) { return image + n * MEMCARD_SECTOR_SIZE; };
    image[0] = 'M';
    image[1] = 'C';
    image[127] = 0x0E;   // XOR of bytes 0..126
    for (u32 n = 1; n < 64; ++n) std::memset(frame(n), 0, MEMCARD_SECTOR_SIZE);
    for (u32 n = 1; n <= 15; ++n) {   // directory entries: free, no next block
        u8* f = frame(n);
        f[0] = 0xA0;
        f[8] = f[9] = 0xFF;
        f[127] = 0xA0;
    }
    for (u32 n = 16; n <= 35; ++n) {   // broken-sector list: none
        u8* f = frame(n);
        std::memset(f, 0xFF, 4);
        f[8] = f[9] = 0xFF;
    }
    std::memcpy(frame(63), frame(0), MEMCARD_SECTOR_SIZE);
}

void load_memory_cards(const char* directory, const MemcardSettings* settings) {
    for (MemoryCardSlot& s : s_slots) clear_slot(&s);
    if (directory && *directory) card_make_dirs(directory);
    for (int n = 0; n < 2; ++n) load_slot(n, directory, settings);
}

bool card_is_present(u32 slot) { return slot < 2 && s_slots[slot].present; }

int card_read_sector(u32 slot, u32 sector, u8* out) {
    if (!card_is_present(slot) || sector >= MEMCARD_SECTORS) return -1;
    std::memcpy(out, s_slots[slot].image + sector * MEMCARD_SECTOR_SIZE, MEMCARD_SECTOR_SIZE);
    return 0;
}

int card_write_sector(u32 slot, u32 sector, const u8* data) {
    if (!card_is_present(slot) || sector >= MEMCARD_SECTORS) return -1;
    MemoryCardSlot* s = &s_slots[slot];
    std::memcpy(s->image + sector * MEMCARD_SECTOR_SIZE, data, MEMCARD_SECTOR_SIZE);
    s->unsaved[sector / 64] |= 1ull << (sector % 64);
    s->dirty = 1;
    return 0;
}

bool card_save_slot(u32 slot) {
    if (slot > 1) return true;
    MemoryCardSlot* s = &s_slots[slot];
    if (!s->dirty || !s->path[0]) return !s->dirty;
    std::string why;
    std::error_code ec;
    const bool missing = fs::status(s->path, ec).type() == fs::file_type::not_found;
    bool too_short = false;
    bool ok = !missing && write_sectors_in_place(s, &too_short, &why);
    // A file that went away or was cut short under us gets the whole card
    // back, through a temporary file and a rename.
    if (missing || too_short) ok = platform_write_file_atomic(s->path, s->image, MEMCARD_SIZE, &why);
    if (!ok) {
        if (!s->failing)
            report((int)slot + 1, s->path, "cannot save (" + why + "); the changes stay in memory and are retried");
        s->failing = true;
        return false;
    }
    if (s->failing) std::fprintf(stderr, "corvane: memory card %u: %s: saved again\n", slot + 1, s->path);
    s->failing = false;
    s->dirty = 0;
    std::memset(s->unsaved, 0, sizeof s->unsaved);
    return true;
}

bool card_flush_all(void) {
    const bool a = card_save_slot(0);
    const bool b = card_save_slot(1);
    return a && b;
}

bool card_is_dirty(u32 slot) { return slot < 2 && s_slots[slot].dirty; }
const char* card_path(u32 slot) { return slot < 2 ? s_slots[slot].path : ""; }

void card_make_dirs(const char* directory) {
    if (!directory) return;
    std::string p(directory, std::min(std::strlen(directory), PATH_MAX_CHARS));
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    while (p.size() >= 2 && sep(p.back())) p.pop_back();
    if (p.empty()) return;
    std::error_code ec;
    for (size_t i = 1; i < p.size(); ++i) {
        if (!sep(p[i])) continue;
        p[i] = '/';
        if (i == 2 && p[1] == ':') continue;   // a bare drive prefix
        fs::create_directory(p.substr(0, i), ec);
    }
    if (sep(p[0])) p[0] = '/';
    fs::create_directory(p, ec);
}
