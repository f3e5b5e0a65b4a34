/*
 * Connects guest memory with a small key=value text file through one static table. Loading fills
 * the table from parallel arrays and then parses the file, marking a field valid only when its
 * value is in range. Lookups serve those loaded values, while saving ignores them and reads guest
 * memory afresh, so loading must come first. Two flags steer the rest: `loaded` enables lookups,
 * and `newer_format` stops a later save from overwriting the file.
 */
#include "config/persistent_options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "platform/atomic_file.h"

namespace {

struct PersistentField {
    u32 addr;
    u8 size;            // 1 or 2 bytes
    char name[32];      // the key of the field's line
    i32 min, max;       // inclusive
    u32 loaded_value;
    bool valid;         // loaded_value came from the file
};

struct PersistentGameOptions {
    i32 count;
    char path[1024];
    bool loaded;        // at least one value came from the file
    bool newer_format;  // the file is of a later format: leave it alone
    PersistentField fields[PERSISTENT_OPTIONS_MAX];
};

PersistentGameOptions s_table;

// `strncpy` adds no terminator when the source fills the space, hence the explicit last byte.
// `capacity` must be at least 1.
void copy_text(char* dst, size_t capacity, const char* src) {
    std::strncpy(dst, src, capacity - 1);
    dst[capacity - 1] = '\0';
}

// strtol with base 0 as on a platform whose long has 32 bits: values past
// the range saturate.
i32 parse_value(const char* text) {
    long v = std::strtol(text, nullptr, 0);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (i32)v;
}

// One piece of at most 255 bytes. False when the reading must stop.
bool take_line(const char* line, i32* taken) {
    if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') return true;
    const char* eq = std::strchr(line, '=');
    if (!eq) return true;
    // The key is everything before the first "=", untrimmed, so "speed =1" does not match a field
    // named "speed".
    const std::string key(line, (size_t)(eq - line));
    const i32 value = parse_value(eq + 1);
    if (key == "format_version") {
        if (value >= 2) {
            s_table.newer_format = true;
            return false;
        }
        return true;
    }
    for (i32 i = 0; i < s_table.count; ++i) {
        PersistentField& f = s_table.fields[i];
        if (key != f.name) continue;
        // An out-of-range value is dropped, not clamped, and does not count as taken.
        if (value >= f.min && value <= f.max) {
            f.loaded_value = (u32)value;
            f.valid = true;
            ++*taken;
        }
        break;
    }
    return true;
}

void read_file(void) {
    std::FILE* in = std::fopen(s_table.path, "r");
    if (!in) return;
    char line[256];
    i32 taken = 0;
    while (std::fgets(line, sizeof line, in))
        if (!take_line(line, &taken)) break;
    std::fclose(in);
    // Values that were read before a newer version line stay in the table, but clearing `loaded`
    // keeps lookups from serving them.
    s_table.loaded = taken > 0 && !s_table.newer_format;
}

}  // namespace

void config_load_persistent_options(const char* path, const u32* addrs, const i32* sizes, const char* const* names,
                                    const i32* mins, const i32* maxs, i32 count) {
    // Reset before the early return, so a call without a path or fields leaves lookup and saving
    // inactive.
    s_table.count = 0;
    s_table.loaded = false;
    s_table.newer_format = false;
    if (!path || count <= 0) return;
    copy_text(s_table.path, sizeof s_table.path, path);
    const i32 n = count < PERSISTENT_OPTIONS_MAX ? count : PERSISTENT_OPTIONS_MAX;
    for (i32 i = 0; i < n; ++i) {
        PersistentField& f = s_table.fields[i];
        f.addr = addrs[i];
        f.size = sizes[i] == 2 ? 2 : 1;
        copy_text(f.name, sizeof f.name, names && names[i] ? names[i] : "f");
        f.min = mins ? mins[i] : INT_MIN;
        f.max = maxs ? maxs[i] : INT_MAX;
        f.loaded_value = 0;
        f.valid = false;
    }
    // Must precede `read_file`, whose line matching loops over `count` fields.
    s_table.count = n;
    read_file();
}

void config_save_persistent_options(void) {
    if (s_table.count <= 0 || s_table.newer_format) return;
    u32 values[PERSISTENT_OPTIONS_MAX];
    bool any = false;
    for (i32 i = 0; i < s_table.count; ++i) {
        const PersistentField& f = s_table.fields[i];
        // Assembled low byte first: bytes 0x34 and 0x12 give 0x1234.
        u32 v = mem_read8(f.addr) & 0xFF;
        if (f.size == 2) v |= (mem_read8(f.addr + 1) & 0xFF) << 8;
        values[i] = v;
        any = any || v != 0;
    }
    // Once something was loaded, zeros are written too; otherwise an option switched back to 0
    // would return to its old value on the next run.
    if (!any && !s_table.loaded) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";
    for (i32 i = 0; i < s_table.count; ++i) {
        // Large enough: a 31-byte name, "=", five digits for at most 65535, the newline and the
        // terminator make 39.
        char line[64];
        std::snprintf(line, sizeof line, "%s=%u\n", s_table.fields[i].name, values[i]);
        text += line;
    }
    // A failed write leaves the old file as it was; nothing is reported.
    platform_write_file_atomic(s_table.path, text.data(), text.size(), nullptr);
}

u32 config_persistent_option_value(u32 address, u32 value) {
    if (!s_table.loaded) return value;
    for (i32 i = 0; i < s_table.count; ++i) {
        const PersistentField& f = s_table.fields[i];
        if (((f.addr ^ address) & 0x1FFFFFFF) != 0) continue;
        // The first matching address decides, even when its field got no value from the file.
        return f.valid ? f.loaded_value : value;
    }
    return value;
}

bool config_persistent_options_file_name(const std::string& id, std::string* name) {
    if (id.empty()) {
        *name = "game.options";
        return true;
    }
    if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos || id.find("..") != std::string::npos)
        return false;
    // `unsigned char` matters here: as signed values, bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F) return false;
    *name = id + ".options";
    return true;
}
