// Where the slot files live: configuration at start-up, the per-BIOS
// folder, the one-time move of older slot files (named without a disc
// token, kept directly in the base folder) into it, and the file names.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/le_bytes.h"
#include "savestate/container/savestate_container.h"
#include "savestate/slots/savestate_slots.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t PATH_MAX_CHARS = 511;
const char k_marker[] = ".pst_bios_isolated";

// An empty folder means the working folder. disc_token has room for the longest case: "_disc" and
// ten digits are 15 characters, plus the terminator.
struct SlotConfig {
    bool configured = false;
    u32 bios_id = 0, entry = 0, builtin_sum = 0;
    std::string folder, base, bios_folder;
    char disc_token[16] = "";
    i32 disc = 0;
};
SlotConfig s_cfg;

bool all_of(const char* s, size_t n, int (*pred)(int)) {
    // The cast matters because isdigit and isxdigit are undefined for negative char values.
    for (size_t i = 0; i < n; ++i)
        if (!pred((unsigned char)s[i])) return false;
    return true;
}

// "state_", 1 to 8 hex digits, "_slot", two decimal digits, ".pst".
bool legacy_slot_name(const std::string& name) {
    const char* s = name.c_str();
    const size_t n = name.size();
    // At least 17 characters keeps slot_at at 6 or more, so the unsigned subtraction for hex
    // cannot wrap; a hex length of 0 is turned down at the end.
    if (n < 17 || std::strncmp(s, "state_", 6) != 0 || name.compare(n - 4, 4, ".pst") != 0) return false;
    const size_t slot_at = n - 4 - 7;   // "_slotNN"
    if (std::strncmp(s + slot_at, "_slot", 5) != 0 || !all_of(s + slot_at + 5, 2, isdigit)) return false;
    // "state_80010000_slot03.pst" has 25 characters, so slot_at is 14 and hex is 8. With "_disc1"
    // in the name hex becomes 14, which is too long, so names with a disc token are not taken for
    // older ones.
    const size_t hex = slot_at - 6;
    return hex >= 1 && hex <= 8 && all_of(s + 6, hex, isxdigit);
}

// The BIOS folder an older file belongs in, judged by its header.
const char* legacy_target(const fs::path& file) {
    u8 h[12];
    std::FILE* f = std::fopen(file.c_str(), "rb");
    const size_t got = f ? std::fread(h, 1, sizeof h, f) : 0;
    if (f) std::fclose(f);
    if (got == sizeof h && le_get_u32(h) == SAVESTATE_MAGIC) {
        const u32 version = le_get_u32(h + 4);
        // The third header word is compared only for versions 7 to 9 and only when a built-in sum
        // was given. Files that are unreadable, too short or different in any of these points go
        // to "scph1001".
        if (version >= 7 && version <= 9 && s_cfg.builtin_sum != 0 && le_get_u32(h + 8) == s_cfg.builtin_sum)
            return "openbios";
    }
    return "scph1001";
}

void migrate_legacy(const std::string& base) {
    savestate_make_dirs(base.c_str());
    int moved = 0, skipped = 0;
    // The names first: the folder is not listed while files leave it.
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (!it->is_directory(e2) && legacy_slot_name(it->path().filename().string())) files.push_back(it->path());
    }
    for (const fs::path& from : files) {
        const fs::path dir = fs::path(base) / legacy_target(from);
        savestate_make_dirs(dir.c_str());
        const fs::path to = dir / from.filename();
        std::error_code e2;
        // A file already in the target folder wins; the older one stays in the base folder and is
        // counted as skipped.
        if (fs::exists(to, e2)) {
            ++skipped;
            continue;
        }
        fs::rename(from, to, e2);
        // A failed rename leaves the file where it was and also counts as skipped.
        ++(e2 ? skipped : moved);
    }
    char text[96];
    const int n = std::snprintf(text, sizeof text, "corvane-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    // Written even when files were skipped or none were found, so later starts do not try them
    // again while the marker exists.
    platform_write_file_atomic(base + "/" + k_marker, text, (size_t)n, nullptr);
    if (moved > 0 || skipped > 0)
        std::printf("corvane: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, base.c_str());
}

// Only counts and reports. The files stay in place, because their names do not tell which disc
// they belong to.
void report_untokened_files(void) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(s_cfg.folder.empty() ? "." : s_cfg.folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (legacy_slot_name(it->path().filename().string())) ++count;
    if (count > 0)
        std::printf("corvane: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s_cfg.folder.c_str());
}

}  // namespace

void savestate_set_disc_token(i32 disc) {
    // Disc 2 gives names such as "state_80010000_disc2_slot03.pst"; zero and negative numbers are
    // both stored as 0.
    s_cfg.disc = disc > 0 ? disc : 0;
    if (disc > 0) std::snprintf(s_cfg.disc_token, sizeof s_cfg.disc_token, "_disc%d", disc);
    else s_cfg.disc_token[0] = '\0';
}

void savestate_make_dirs(const char* path) {
    if (!path || !*path) return;
    std::string p(path, std::min(std::strlen(path), PATH_MAX_CHARS));
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    // Starting at 1 skips a leading slash. "/a/b/c" creates "/a" and "/a/b" here and the full path
    // after the loop. Results of mkdir are ignored, since a folder that already exists also
    // reports an error.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        if (i == 2 && p[1] == ':') continue;   // a drive prefix
        ::mkdir(p.substr(0, i).c_str(), 0777);
    }
    ::mkdir(p.c_str(), 0777);
}

void savestate_isolate_by_bios(const char* base, u32 bios_id, u32 entry, const char* bios_folder, u32 builtin_sum) {
    s_cfg.bios_id = bios_id;
    s_cfg.entry = entry;
    // Set before the base is checked: without a base the slots still work, with their files in the
    // working folder.
    s_cfg.configured = true;
    s_cfg.folder.clear();
    if (!base || !*base) return;
    // Without a BIOS folder the files live directly in the base folder and nothing is moved.
    if (!bios_folder || !*bios_folder) {
        s_cfg.folder.assign(base, std::min(std::strlen(base), PATH_MAX_CHARS));
        savestate_make_dirs(s_cfg.folder.c_str());
        return;
    }
    s_cfg.base.assign(base, std::min(std::strlen(base), PATH_MAX_CHARS));
    while (s_cfg.base.size() > 1 && (s_cfg.base.back() == '/' || s_cfg.base.back() == '\\')) s_cfg.base.pop_back();
    s_cfg.bios_folder.assign(bios_folder, std::min(std::strlen(bios_folder), (size_t)31));
    // Must be set before migrate_legacy runs, because legacy_target compares file headers with it.
    s_cfg.builtin_sum = builtin_sum;
    struct stat st;
    if (::stat((s_cfg.base + "/" + k_marker).c_str(), &st) != 0) migrate_legacy(s_cfg.base);
    const std::string joined = s_cfg.base + "/" + s_cfg.bios_folder;
    // A joined path above 511 characters is not cut, which would name a different folder; the base
    // folder is used instead.
    s_cfg.folder = joined.size() > PATH_MAX_CHARS ? s_cfg.base : joined;
    savestate_make_dirs(s_cfg.folder.c_str());
    // Without a disc token the untokened names are the current ones, so there is nothing to
    // report. The token therefore has to be set before this call for the report to appear.
    if (s_cfg.disc_token[0]) report_untokened_files();
}

bool savestate_is_configured(void) { return s_cfg.configured; }
u32 savestate_bios_id(void) { return s_cfg.bios_id; }
u32 savestate_entry(void) { return s_cfg.entry; }
const std::string& savestate_state_folder(void) { return s_cfg.folder; }
i32 savestate_disc_token(void) { return s_cfg.disc; }

bool savestate_slot_path(i32 slot, const char* extension, char* out, size_t size) {
    if (!s_cfg.configured || slot < 0 || slot >= SAVESTATE_SLOTS || !out || size == 0) return false;
    const char* sep = s_cfg.folder.empty() ? "" : "/";
    // Slot 3 of entry 0x80010000 on disc 2 in "saves/openbios" becomes
    // "saves/openbios/state_80010000_disc2_slot03.pst". Slots count from 0 here, so the menu shows
    // this one as "SLOT 04".
    const int n = std::snprintf(out, size, "%s%sstate_%08X%s_slot%02d.%s", s_cfg.folder.c_str(), sep, s_cfg.entry,
                                s_cfg.disc_token, slot, extension);
    // A name that does not fit answers false, so callers do not open a shortened path.
    return n > 0 && (size_t)n < size;
}
