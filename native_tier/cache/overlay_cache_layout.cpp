/*
 * Builds the cache's paths and file names, and reads meaning back out of them. The builders format
 * into the caller's buffer with snprintf, which cuts a long result short. The parsers work on the
 * text alone: a module path is reduced to its parent folder, which then goes through the
 * folder-name rule, and module names are checked one hex group at a time. Only the resident-marker
 * test opens a file, and no state is kept between calls.
 */
#include "native_tier/cache/overlay_cache_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/abi/native_abi.h"
#include "platform/hex_digit.h"

u8 native_compiler_rank(const char* folder_name) {
    for (const NativeCompilerFolder& f : NATIVE_COMPILER_FOLDERS)
        if (folder_name && std::strcmp(folder_name, f.name) == 0) return f.rank;
    return 0;
}

void native_cache_build_folder(char* out, size_t size, const char* cache_root, const char* game_id,
                               const char* compiler, u32 config_fingerprint) {
    std::snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", cache_root, game_id, compiler, NATIVE_CACHE_ARCH,
                  NATIVE_CODEGEN_GENERATION, NATIVE_TRANSLATOR_HASH, config_fingerprint, (unsigned)NATIVE_FLAVOUR);
}

void native_cache_subfolder(char* out, size_t size, const char* build_folder, const char* name) {
    std::snprintf(out, size, "%s/%s", build_folder, name);
}

u32 native_segment_of_folder(const char* name) {
    // Both segment names have nine characters, so other lengths are settled here and name[8]
    // exists for the test below.
    if (!name || std::strlen(name) != 9) return NATIVE_SEG_KSEG0;
    if (strcasecmp(name, NATIVE_SEGMENT_FOLDER_KUSEG) == 0) return NATIVE_SEG_KUSEG;
    if (strncasecmp(name, NATIVE_SEGMENT_FOLDER_KSEG1, 8) == 0 && name[8] == '1') return NATIVE_SEG_KSEG1;
    return NATIVE_SEG_KSEG0;
}

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
// Whether some component of path equals name, ignoring case.
bool has_component(const char* path, const char* name) {
    const size_t n = std::strlen(name);
    for (const char* p = path; *p;) {
        const char* end = p;
        while (*end && !is_separator(*end)) ++end;
        // Comparing the length first keeps a prefix from matching: "gcc2" is not "gcc". Doubled
        // separators only yield empty components, which match no compiler name.
        if ((size_t)(end - p) == n && strncasecmp(p, name, n) == 0) return true;
        p = *end ? end + 1 : end;
    }
    return false;
}
}  // namespace

const char* native_module_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (is_separator(*p)) name = p + 1;
    return name;
}

u32 native_segment_of_module_path(const char* path) {
    const char* name = native_module_file_name(path);
    if (name == path) return native_segment_of_folder("");
    const char* end = name - 1;   // the separator before the file name
    // Walks back to the start of the parent folder: for "a/seg-kuseg/x.so", end is the second
    // slash and start stops at the "s" of "seg-kuseg".
    const char* start = end;
    while (start > path && !is_separator(start[-1])) --start;
    char folder[NATIVE_CACHE_SUBPATH_SIZE];
    // A name cut to fit is still far longer than nine characters, so the cut cannot turn it into a
    // segment name.
    const size_t n = std::min<size_t>((size_t)(end - start), sizeof folder - 1);
    std::memcpy(folder, start, n);
    folder[n] = '\0';
    return native_segment_of_folder(folder);
}

u8 native_rank_of_module_path(const char* path) {
    for (const NativeCompilerFolder& f : NATIVE_COMPILER_FOLDERS)   // best rank first
        if (has_component(path, f.name)) return f.rank;
    return 0;
}

void native_manifest_path_of(char* out, size_t size, const char* module_path) {
    const size_t n = std::strlen(module_path), ext = std::strlen(NATIVE_MODULE_EXTENSION);
    if (n >= ext && std::strcmp(module_path + n - ext, NATIVE_MODULE_EXTENSION) == 0)
        std::snprintf(out, size, "%.*s%s", (int)(n - ext), module_path, NATIVE_MANIFEST_EXTENSION);
    else
        std::snprintf(out, size, "%s", module_path);
}

void native_abi_marker_name(char* out, size_t size) {
    std::snprintf(out, size, ".abi_%08x.ok", NATIVE_OVERLAY_ABI_TAG);
}

bool native_is_resident_marker(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char head[256];
    // Reads one byte less than the buffer holds, which leaves room for the terminator that strstr
    // needs.
    const size_t n = std::fread(head, 1, 255, f);
    std::fclose(f);
    head[n] = 0;   // the text ends at the first NUL, read or added
    return std::strstr(head, NATIVE_RESIDENT_HEADER) != nullptr;
}

bool native_parse_hex8(const char* text, u32* out) {
    u32 v = 0;
    // What follows the eighth digit is not looked at; native_parse_dll_name checks that itself.
    // The output is written only when all eight digits parse.
    for (int i = 0; i < 8; ++i) {
        const int d = hex_digit_value(text[i]);
        if (d < 0) return false;
        v = (v << 4) | (u32)d;
    }
    if (out) *out = v;
    return true;
}

bool native_parse_dll_name(const char* name, u32* region) {
    if (!name) return false;
    const size_t len = std::strlen(name);
    const size_t groups = len == NATIVE_MODULE_NAME_SHORT ? 2 : len == NATIVE_MODULE_NAME_LONG ? 3 : 0;
    // Each group takes nine characters with the one after it, so the extension starts at 9 *
    // groups - 1: at 17 for two groups (length 20) and at 26 for three (length 29).
    if (groups == 0 || std::strcmp(name + 9 * groups - 1, NATIVE_MODULE_EXTENSION) != 0) return false;
    u32 first = 0;
    for (size_t g = 0; g < groups; ++g) {
        if (!native_parse_hex8(name + 9 * g, g == 0 ? &first : nullptr)) return false;
        // The last group is followed by the extension, checked above, so only the earlier ones
        // need an underscore.
        if (g + 1 < groups && name[9 * g + 8] != '_') return false;
    }
    if (region) *region = first;
    return true;
}
